// pipeline_windows: the Windows build under Wine against the Linux build, in
// one run. Each contender is the lumeno program recording softvexo's second
// display (1280x720, 60 fps) with system audio for 1200 frames into an MP4,
// with the game-streaming preset at 6000 kbit/s:
//   linux - build-bench's lumeno, libvexo.so beside it;
//   wine  - the Windows build's lumeno.exe, VEXO.dll and the FFmpeg DLLs
//           beside it, under Wine, in that build's own prefix.
// Figure: CPU per frame in the file, wine against linux. Under Wine the CPU
// of a run is the program's (a waited child) plus what the prefix's own
// processes (wineserver and Wine's services, started before the rounds)
// spent meanwhile. There is no target: Wine is not Windows.
//
// tools/bench pipeline --windows builds the Windows products and passes
// their folder in LUMENO_BENCH_WINDOWS_BUILD.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "common/child_process.h"
#include "common/cpu_time.h"
#include "common/media_analysis.h"
#include "common/report.h"
#include "common/runner.h"
#include "common/shell.h"
#include "common/test_fixtures.h"

namespace lumeno::bench {
namespace {

constexpr int kFrames = 1200;
constexpr int kWarmupFrames = 300;
constexpr int kFps = 60;

struct RunFacts {
  double framesOut = 0;
  double fps = 0;
  double cpuSeconds = 0;
  double cpuPerFrameMs = 0;
  double prefixCpuSeconds = 0;  // wine: the prefix's own processes, included in cpuSeconds
};

// utime + stime of every process whose environment names `prefix` as its
// WINEPREFIX, apart from this one, in seconds.
double PrefixProcessCpu(const std::string& prefix) {
  const std::string wanted = "WINEPREFIX=" + prefix;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = readdir(proc)) {
    const char* name = entry->d_name;
    if (*name < '0' || *name > '9' || std::atol(name) == getpid()) continue;
    const std::string dir = std::string("/proc/") + name;
    std::ifstream environ(dir + "/environ", std::ios::binary);
    std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    bool ours = false;
    for (size_t at = 0; at < variables.size();) {
      const size_t end = variables.find('\0', at);
      if (variables.compare(at, (end == std::string::npos ? variables.size() : end) - at, wanted) == 0) ours = true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (!ours) continue;
    std::ifstream statFile(dir + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After "pid (comm)": state is field 3, utime 14, stime 15.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size() && fields.size() < 13) {
      size_t end = stat.find(' ', at);
      if (end == std::string::npos) end = stat.size();
      fields.push_back(stat.substr(at, end - at));
      at = end + 1;
    }
    if (fields.size() == 13) total += (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / tick;
  }
  closedir(proc);
  return total;
}

std::string WindowsPath(const std::filesystem::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

std::string Arguments(int frames, const std::string& url) {
  return " -display_num 2 -enc_texture -n " + std::to_string(frames) + " -mode 2 -frc 2 -fps " + std::to_string(kFps) +
         " -b 6000 -audio -enc_preset_only 2 -url " + ShellQuote(url);
}

int Main(int argc, char** argv) {
  RunnerOptions defaults;
  defaults.rounds = 5;
  const RunnerOptions options = ParseRunnerOptions(argc, argv, "bench_pipeline_windows", defaults);
  av_log_set_level(AV_LOG_ERROR);
  const char* windowsBuild = std::getenv("LUMENO_BENCH_WINDOWS_BUILD");
  if (!windowsBuild || !*windowsBuild)
    Fail("LUMENO_BENCH_WINDOWS_BUILD names no Windows build; run it as tools/bench pipeline --windows");
  const std::filesystem::path winBuild = std::filesystem::absolute(windowsBuild);
  const std::filesystem::path exe = winBuild / "bin" / "lumeno.exe";
  if (!std::filesystem::exists(exe)) Fail("no " + exe.string());
  const std::string prefix = (winBuild / "wine").string();
  const std::string wineEnv = "env " + ShellQuote("WINEPREFIX=" + prefix) + " WINEDEBUG=-all " +
                              ShellQuote("WINEDLLOVERRIDES=mscoree,mshtml=") + " " +
                              ShellQuote("WINEPATH=" + WindowsPath(winBuild / "bin")) + " ";
  const std::string controls = ShellQuote("SOFTVEXO_CONTROLS=video=synthetic;audio=synthetic") + " ";

  // One server for every round, its services started before the first.
  // (-p fails when one runs already: that one serves, and is counted too.)
  if (RunCommand(wineEnv + "wineserver -p") != 0) PrintNote("a wineserver for %s ran already", prefix.c_str());
  RunCommand(wineEnv + "wine cmd.exe /c exit </dev/null >/dev/null 2>&1");
  TempDir tmp("lumeno-bench-pipeline-windows");

  std::map<std::string, std::vector<RunFacts>> facts;
  auto contender = [&](const std::string& name, bool wine) {
    return [&, name, wine](int round) {
      const int frames = round < 0 ? kWarmupFrames : kFrames;
      const std::filesystem::path file = tmp / (name + std::to_string(round + 1) + ".mp4");
      const std::filesystem::path log = tmp / (name + ".log");
      std::string command = "env " + controls;
      if (wine)
        command = wineEnv + controls + "wine " + ShellQuote(exe.string()) + Arguments(frames, WindowsPath(file));
      else
        command += ShellQuote("LD_LIBRARY_PATH=" LUMENO_BENCH_LIBRARY_DIR) + " " +
                   ShellQuote(LUMENO_BENCH_PROGRAM) + Arguments(frames, file.string());
      command += " >" + ShellQuote(log.string()) + " 2>&1";
      const double prefixBefore = wine ? PrefixProcessCpu(prefix) : 0;
      Stopwatch watch;
      ChildProcess child(command);
      if (!child.Started()) Fail("cannot start: " + command);
      const int code = child.Wait();
      Measurement m = watch.Elapsed();
      RunFacts f;
      f.prefixCpuSeconds = wine ? PrefixProcessCpu(prefix) - prefixBefore : 0;
      if (code != 0) {
        std::ifstream in(log);
        std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Fail(name + " exited with " + std::to_string(code) + ": " + command + "\nit printed:\n" + printed.substr(0, 4000));
      }
      const MediaAnalysis media = AnalyseMedia(file.string(), false);
      if (media.width != 1280 || media.height != 720 || !media.hasAudio)
        Fail(name + ": the file is not 1280x720 with audio: " + file.string());
      f.framesOut = static_cast<double>(media.video.size());
      f.fps = FrameRate(media);
      f.cpuSeconds = m.childCpuSeconds + f.prefixCpuSeconds;
      f.cpuPerFrameMs = f.cpuSeconds * 1e3 / f.framesOut;
      if (options.verbose)
        std::fprintf(stderr, "#   %s: %.1f s wall, %.0f frames, %.2f fps, cpu %.2f s (prefix %.2f s) = %.2f ms/frame\n",
                     name.c_str(), m.wallSeconds, f.framesOut, f.fps, f.cpuSeconds, f.prefixCpuSeconds,
                     f.cpuPerFrameMs);
      if (round >= 0) facts[name].push_back(f);
      std::filesystem::remove(file);
      m.childCpuSeconds = f.cpuSeconds;
      return m;
    };
  };

  PrintMachineNote();
  AlternatingRunner runner(options);
  runner.Add("linux", contender("linux", false));
  runner.Add("wine", contender("wine", true));
  runner.Run();
  RunCommand(wineEnv + "wineserver -k");

  PrintNote("pipeline_windows: the lumeno program, softvexo display 2 (1280x720, %d fps), system audio, preset 2, "
            "6000 kbit/s, %d frames into an MP4; medians of %d rounds (+%d warm-up of %d frames), linux/wine alternating",
            kFps, kFrames, options.rounds, options.warmup, kWarmupFrames);
  PrintNote("cpu = the program's cutime+cstime (a waited child), under Wine plus the utime+stime that the prefix's "
            "wineserver and services spent during the run; per video frame in the file");
  for (const char* name : {"linux", "wine"})
    for (const RunFacts& f : facts[name])
      PrintNote("%s: %.0f frames, %.2f fps, cpu %.2f s (prefix processes %.2f s) = %.2f ms/frame", name, f.framesOut,
                f.fps, f.cpuSeconds, f.prefixCpuSeconds, f.cpuPerFrameMs);
  PrintMachineNote();
  if (!options.only.empty()) return 0;
  auto median = [&](const char* name, double RunFacts::*field) { return Median(facts[name], field); };
  PrintFigure("pipeline_windows.cpu_per_frame", "cpu-ms/frame", median("wine", &RunFacts::cpuPerFrameMs), "linux",
              median("linux", &RunFacts::cpuPerFrameMs), 3);
  PrintFigure("pipeline_windows.fps", "fps", median("wine", &RunFacts::fps), "linux", median("linux", &RunFacts::fps), 2);
  return 0;
}

}  // namespace
}  // namespace lumeno::bench

int main(int argc, char** argv) {
  return lumeno::bench::RunBenchmark("bench_pipeline_windows", lumeno::bench::Main, argc, argv);
}
