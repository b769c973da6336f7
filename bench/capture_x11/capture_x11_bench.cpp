// capture_x11: softvexo's X11 display capture against FFmpeg's x11grab, in
// one run. An Xvfb of the benchmark's own (1920x1080) shows the X test client
// full-screen, painting its quadrants and moving square at about 60 fps;
// each contender records that screen at 60 fps for kFrames frames with
// libx264 into an MP4:
//   ours   - the lumeno program: -display_num 1 -enc_texture, the game
//            streaming preset (2) at 6000 kbit/s, fixed 60 fps;
//   ffmpeg - ffmpeg -f x11grab -framerate 60 -video_size 1920x1080, with
//            what softvexo's encoder sets for that preset (encode/encoder.cpp):
//            superfast, zerolatency, high profile, CBR 6000k with a 1 s VBV,
//            GOP 120 without scene cuts, no B-frames, one reference, 4 slice
//            threads, AUDs; no cursor (lumeno draws none without -mouse).
// Figures: whole-process CPU per frame in the file (the contender's
// cutime + cstime: a waited child; the X server is neither's), ours/ffmpeg,
// target <= 1.0; and frames lost: the frames the file's time span holds at
// 60 fps ((last - first) * 60 + 1) minus the frames in it, target 0.
#include <cmath>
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
#include "fixtures/x11_server.h"

namespace lumeno::bench {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kFrames = 600;
constexpr int kWarmupFrames = 120;

struct RunFacts {
  double framesOut = 0;
  double framesLost = 0;
  double lostAtStart = 0;  // of those, in gaps before the 10th frame (the encoder's slow first frame)
  double cpuPerFrameMs = 0;
};

// The commands are put together with += (GCC 12 warns, wrongly, of an
// overlapping copy in long chains of operator+ at -O2).
std::string OursCommand(const std::string& display, int frames, const std::string& file) {
  std::string command = "env DISPLAY=";
  command += display;
  command += " ";
  command += ShellQuote("LD_LIBRARY_PATH=" LUMENO_BENCH_LIBRARY_DIR);
  command += " ";
  command += ShellQuote(LUMENO_BENCH_PROGRAM);
  command += " -display_num 1 -enc_texture -n ";
  command += std::to_string(frames);
  command += " -mode 2 -frc 2 -fps ";
  command += std::to_string(kFps);
  command += " -b 6000 -enc_preset_only 2 -url ";
  command += ShellQuote(file);
  return command;
}

std::string FfmpegCommand(const std::string& display, int frames, const std::string& file) {
  std::string command = "ffmpeg -nostdin -v error -y -f x11grab -draw_mouse 0 -framerate ";
  command += std::to_string(kFps);
  command += " -video_size ";
  command += std::to_string(kWidth);
  command += "x";
  command += std::to_string(kHeight);
  command += " -i ";
  command += display;
  command += " -frames:v ";
  command += std::to_string(frames);
  command +=
      " -fps_mode passthrough -c:v libx264 -preset superfast -tune zerolatency -profile:v high -pix_fmt yuv420p"
      " -b:v 6000k -maxrate 6000k -bufsize 6000k -g 120 -bf 0 -refs 1 -threads 4 -thread_type slice"
      " -x264-params aud=1:scenecut=0:keyint=120:bframes=0:nal-hrd=cbr ";
  command += ShellQuote(file);
  return command;
}

int Main(int argc, char** argv) {
  RunnerOptions defaults;
  defaults.rounds = 5;
  const RunnerOptions options = ParseRunnerOptions(argc, argv, "bench_capture_x11", defaults);
  av_log_set_level(AV_LOG_ERROR);

  test::XvfbServer server;
  std::string why;
  if (!server.Start(kWidth, kHeight, &why)) Fail("no Xvfb: " + why);
  test::X11Client client;
  if (!client.Start(server.display(), {test::X11TestClientPath(), "--fullscreen"}, true, &why))
    Fail("the X test client did not start: " + why);
  TempDir tmp("lumeno-bench-capture-x11");

  std::map<std::string, std::vector<RunFacts>> facts;
  auto contender = [&](const std::string& name, bool ours) {
    return [&, name, ours](int round) {
      const int frames = round < 0 ? kWarmupFrames : kFrames;
      const std::filesystem::path file = tmp / (name + std::to_string(round + 1) + ".mp4");
      const std::filesystem::path log = tmp / (name + ".log");
      const std::string command = (ours ? OursCommand(server.display(), frames, file.string())
                                        : FfmpegCommand(server.display(), frames, file.string())) +
                                  " >" + ShellQuote(log.string()) + " 2>&1";
      Stopwatch watch;
      ChildProcess child(command);
      if (!child.Started()) Fail("cannot start: " + command);
      const int code = child.Wait();
      const Measurement m = watch.Elapsed();
      if (code != 0) {
        std::ifstream in(log);
        std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Fail(name + " exited with " + std::to_string(code) + ": " + command + "\nit printed:\n" + printed.substr(0, 4000));
      }
      const MediaAnalysis media = AnalyseMedia(file.string(), false);
      if (media.width != kWidth || media.height != kHeight || media.video.size() < 2)
        Fail(name + ": the file is not " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ": " +
             file.string());
      RunFacts f;
      f.framesOut = double(media.video.size());
      const double span = media.video.back().time - media.video.front().time;
      f.framesLost = std::max(0.0, std::round(span * kFps) + 1 - f.framesOut);
      for (size_t i = 1; i < media.video.size() && i < 10; ++i)
        f.lostAtStart += std::max(0.0, std::round((media.video[i].time - media.video[i - 1].time) * kFps) - 1);
      f.cpuPerFrameMs = m.childCpuSeconds * 1e3 / f.framesOut;
      if (options.verbose)
        std::fprintf(stderr, "#   %s: %.1f s wall, %.0f frames, %.0f lost, cpu %.2f s = %.2f ms/frame\n", name.c_str(),
                     m.wallSeconds, f.framesOut, f.framesLost, m.childCpuSeconds, f.cpuPerFrameMs);
      if (round >= 0) facts[name].push_back(f);
      std::filesystem::remove(file);
      return m;
    };
  };

  PrintMachineNote();
  AlternatingRunner runner(options);
  runner.Add("ours", contender("ours", true));
  runner.Add("ffmpeg", contender("ffmpeg", false));
  runner.Run();

  PrintNote("capture_x11: Xvfb %dx%d with the X test client full-screen; %d frames at %d fps into an MP4 with libx264 "
            "(superfast, zerolatency, CBR 6000k, GOP 120, 4 slice threads); medians of %d rounds (+%d warm-up of %d "
            "frames), ours/ffmpeg alternating",
            kWidth, kHeight, kFrames, kFps, options.rounds, options.warmup, kWarmupFrames);
  PrintNote("ours = lumeno -display_num 1 -enc_texture -frc 2 -fps 60 -enc_preset_only 2 -b 6000; ffmpeg = -f x11grab "
            "-framerate 60 -draw_mouse 0; cpu = the program's cutime+cstime per frame in the file; lost = (last - "
            "first) * 60 + 1 - frames");
  for (const char* name : {"ours", "ffmpeg"})
    for (const RunFacts& f : facts[name])
      PrintNote("%s: %.0f frames, %.0f lost (%.0f before the 10th frame), %.2f cpu-ms/frame", name, f.framesOut,
                f.framesLost, f.lostAtStart, f.cpuPerFrameMs);
  PrintMachineNote();
  if (!options.only.empty()) return 0;
  auto median = [&](const char* name, double RunFacts::*field) { return Median(facts[name], field); };
  PrintFigure("capture_x11.cpu_per_frame", "cpu-ms/frame", median("ours", &RunFacts::cpuPerFrameMs), "ffmpeg",
              median("ffmpeg", &RunFacts::cpuPerFrameMs), 3);
  PrintFigure("capture_x11.frames_lost", "frames", median("ours", &RunFacts::framesLost), "ffmpeg",
              median("ffmpeg", &RunFacts::framesLost), 0);
  return 0;
}

}  // namespace
}  // namespace lumeno::bench

int main(int argc, char** argv) { return lumeno::bench::RunBenchmark("bench_capture_x11", lumeno::bench::Main, argc, argv); }
