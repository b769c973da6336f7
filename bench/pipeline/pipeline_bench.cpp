// pipeline: the whole library through StartStreaming, with softvexo as the
// SDK capturing this process's "game" at 1280x720, 60 fps, the game-streaming
// preset, 6000 kbit/s and system audio, for 20 s, into an MP4 file and to a
// local nginx-rtmp server. Anchors, run alternately with ours:
//   encoder - softvexo's capture and encoder alone on the same frames (the
//             same parameters, no output; see encoder_alone.h);
//   ffmpeg  - the ffmpeg program doing the same job: testsrc2 and a sine
//             through libx264 (the preset's x264 settings) and AAC to the
//             same nginx, for the same time.
// Figures: the frame rate in the output, frames lost, CPU per output frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "common/child_process.h"
#include "common/cpu_time.h"
#include "common/media_analysis.h"
#include "common/probe.h"
#include "common/report.h"
#include "common/runner.h"
#include "common/shell.h"
#include "common/stream_run.h"
#include "common/test_fixtures.h"
#include "pipeline/encoder_alone.h"

namespace lumeno::bench {
namespace {

constexpr double kDefaultSeconds = 20;
constexpr double kWarmupSeconds = 5;
constexpr int kEncoderThreads = 4;  // softvexo's encoder: 4 slice threads (at most 4, fewer on small machines)

// What one run of a contender gave, beside its Measurement.
struct RunFacts {
  double fps = 0;              // in the output (or of the bitstreams, for the encoder alone)
  double framesOut = 0;        // frames in the output
  double lost = 0;             // source frames missing between the output's first and last frame
  double cpuPerFrameMs = 0;    // CPU ms per output frame
  std::string detail;
};

// Lost frames: the worst round, since the target is none in any run.
double Worst(const std::vector<RunFacts>& runs, double RunFacts::*field) {
  double worst = 0;
  for (const RunFacts& r : runs) worst = std::max(worst, r.*field);
  return worst;
}

std::string FfmpegCommand(const StreamJob& job, double seconds, const std::string& url) {
  char size[32];
  std::snprintf(size, sizeof size, "%ux%u", job.targetWidth, job.targetHeight);
  return "ffmpeg -hide_banner -nostdin -nostats -loglevel error -re -f lavfi -i testsrc2=size=" + std::string(size) +
         ":rate=" + std::to_string(job.framesPerSecond) +
         " -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(seconds) +
         " -c:v libx264 -preset superfast -tune zerolatency -threads " + std::to_string(kEncoderThreads) +
         " -b:v " + std::to_string(job.bitrateKbps) + "k -c:a aac -f flv " + ShellQuote(url);
}

int Main(int argc, char** argv) {
  RunnerOptions defaults;
  defaults.rounds = 5;
  const RunnerOptions options = ParseRunnerOptions(argc, argv, "bench_pipeline", defaults);
  const double seconds = options.seconds > 0 ? options.seconds : kDefaultSeconds;
  av_log_set_level(AV_LOG_ERROR);

  std::unique_ptr<RtmpServer> server = StartRtmpServer();
  TempDir tmp("lumeno-bench-pipeline");

  StreamJob job;  // 1280x720, 60 fps, preset 2, 6000 kbit/s, audio
  PrintMachineNote();
  std::map<std::string, std::vector<RunFacts>> facts;
  auto length = [&](int round) { return round < 0 ? std::min(seconds, kWarmupSeconds) : seconds; };
  auto keep = [&](const std::string& name, int round, RunFacts f) {
    if (options.verbose) std::fprintf(stderr, "#   %s: %s\n", name.c_str(), f.detail.c_str());
    if (round >= 0) facts[name].push_back(f);
  };

  // Ours: StartStreaming's call to StopStreaming's return, this process's CPU.
  auto ours = [&](const std::string& name, bool rtmp) {
    return [&, name, rtmp](int round) {
      StreamJob j = job;
      j.seconds = length(round);
      const std::string stream = name + std::to_string(round + 1);
      const std::string target = rtmp ? server->RecordingPath(stream).string() : tmp / (stream + ".mp4");
      j.url = rtmp ? server->PublishUrl(stream) : target;
      const StreamRunResult run = RunStream(j, tmp / (stream + ".log"));
      if (rtmp) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nginx closes the recording
      const MediaAnalysis media = AnalyseMedia(target, true);
      if (media.width != int(job.targetWidth) || media.height != int(job.targetHeight) || !media.hasAudio)
        Fail(name + ": the output is not " + std::to_string(job.targetWidth) + "x" + std::to_string(job.targetHeight) +
             " with audio: " + target);
      const FrameNumberCheck numbers = CheckFrameNumbers(media);
      RunFacts f;
      f.framesOut = static_cast<double>(media.video.size());
      f.fps = FrameRate(media);
      f.lost = static_cast<double>(numbers.missing);
      f.cpuPerFrameMs = run.whole.cpuSeconds * 1e3 / f.framesOut;
      char text[512];
      std::snprintf(text, sizeof text,
                    "%.1f s, start %.0f ms, stop %.0f ms; made %lld, grabbed %lld, encoded %lld, delivered %lld, "
                    "in output %.0f (%lld packets), frames %lld-%lld, missing %lld, repeated %lld, unreadable %lld, "
                    "sdk skips %lld dubs %lld; %.2f fps; cpu %.2f s = %.2f ms/frame",
                    run.whole.wallSeconds, run.startSeconds * 1e3, run.stopSeconds * 1e3,
                    static_cast<long long>(run.counts.framesMade), static_cast<long long>(run.counts.framesGrabbed),
                    static_cast<long long>(run.counts.framesEncoded),
                    static_cast<long long>(run.counts.framesDelivered), f.framesOut,
                    static_cast<long long>(media.videoPackets), static_cast<long long>(numbers.first),
                    static_cast<long long>(numbers.last), static_cast<long long>(numbers.missing),
                    static_cast<long long>(numbers.repeated), static_cast<long long>(numbers.unreadable),
                    static_cast<long long>(run.counts.framesSkipped), static_cast<long long>(run.counts.framesDubbed),
                    f.fps, run.whole.cpuSeconds, f.cpuPerFrameMs);
      f.detail = text;
      keep(name, round, f);
      std::filesystem::remove(target);
      return run.whole;
    };
  };

  AlternatingRunner runner(options);
  runner.Add("ours_mp4", ours("ours_mp4", false));
  runner.Add("ours_rtmp", ours("ours_rtmp", true));
  runner.Add("encoder", [&](int round) {
    StreamJob j = job;
    j.seconds = length(round);
    const EncoderAloneResult r = RunEncoderAlone(j);
    if (r.bitstreams < 2) Fail("encoder alone: no bitstreams");
    RunFacts f;
    f.framesOut = static_cast<double>(r.bitstreams);
    f.fps = (r.bitstreams - 1) / (r.lastPts - r.firstPts);
    f.lost = static_cast<double>(r.framesGrabbed - r.bitstreams);
    f.cpuPerFrameMs = r.whole.cpuSeconds * 1e3 / f.framesOut;
    char text[256];
    std::snprintf(text, sizeof text, "%.1f s, grabbed %lld, bitstreams %lld (%.2f Mbit/s), %.2f fps; cpu %.2f s = %.2f ms/frame",
                  r.whole.wallSeconds, static_cast<long long>(r.framesGrabbed), static_cast<long long>(r.bitstreams),
                  r.bytes * 8.0 / (r.lastPts - r.firstPts) / 1e6, f.fps, r.whole.cpuSeconds, f.cpuPerFrameMs);
    f.detail = text;
    keep("encoder", round, f);
    return r.whole;
  });
  runner.Add("ffmpeg", [&](int round) {
    const std::string stream = "ffmpeg" + std::to_string(round + 1);
    const std::string command = FfmpegCommand(job, length(round), server->PublishUrl(stream));
    Stopwatch watch;
    ChildProcess child(command);
    if (!child.Started()) Fail("cannot start: " + command);
    const int code = child.Wait();
    const Measurement m = watch.Elapsed();
    if (code != 0) Fail("ffmpeg exited with " + std::to_string(code) + ": " + command);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string target = server->RecordingPath(stream).string();
    const MediaAnalysis media = AnalyseMedia(target, false);
    RunFacts f;
    f.framesOut = static_cast<double>(media.video.size());
    f.fps = FrameRate(media);
    f.cpuPerFrameMs = m.childCpuSeconds * 1e3 / f.framesOut;
    char text[256];
    std::snprintf(text, sizeof text, "%.1f s, %.0f frames, %.2f fps; child cpu %.2f s = %.2f ms/frame", m.wallSeconds,
                  f.framesOut, f.fps, m.childCpuSeconds, f.cpuPerFrameMs);
    f.detail = text;
    keep("ffmpeg", round, f);
    std::filesystem::remove(target);
    return m;
  });
  runner.Run();

  PrintNote("pipeline: softvexo render target %ux%u, %u fps, preset %u, %u kbit/s, system audio; %.0f s per run; "
            "medians of %d rounds (+%d warm-up of %.0f s), ours_mp4/ours_rtmp/encoder/ffmpeg alternating",
            job.targetWidth, job.targetHeight, job.framesPerSecond, job.presetId, job.bitrateKbps, seconds,
            options.rounds, options.warmup, std::min(seconds, kWarmupSeconds));
  PrintNote("ffmpeg: %s", FfmpegCommand(job, seconds, "rtmp://127.0.0.1:PORT/live/ffmpegN").c_str());
  PrintNote("fps = (frames - 1) / (last - first presentation time) of the decoded output; lost = source frame "
            "numbers (read from the pictures) missing between the output's first and last frame, worst round "
            "(encoder: frames grabbed but not encoded); cpu = process CPU (ours, encoder) or the child's "
            "cutime+cstime (ffmpeg) per output frame");
  if (options.only.empty())
    PrintNote("wall: ours_mp4 %s, ours_rtmp %s, encoder %s, ffmpeg %s", WallSummary(runner.Samples("ours_mp4")).c_str(),
              WallSummary(runner.Samples("ours_rtmp")).c_str(), WallSummary(runner.Samples("encoder")).c_str(),
              WallSummary(runner.Samples("ffmpeg")).c_str());
  for (const char* name : {"ours_mp4", "ours_rtmp", "encoder", "ffmpeg"})
    for (const RunFacts& f : facts[name]) PrintNote("%s: %s", name, f.detail.c_str());
  PrintMachineNote();
  if (!options.only.empty()) return 0;  // one contender alone: no ratios

  const auto& enc = facts["encoder"];
  const auto& ff = facts["ffmpeg"];
  // Round by round, ours against the anchors of the same round: shows how
  // much of a ratio is the machine's drift.
  for (const char* name : {"ours_mp4", "ours_rtmp"}) {
    std::string list;
    const auto& runs = facts[name];
    for (size_t i = 0; i < runs.size() && i < enc.size() && i < ff.size(); ++i) {
      char item[48];
      std::snprintf(item, sizeof item, " %.2f/%.2f", runs[i].cpuPerFrameMs / enc[i].cpuPerFrameMs,
                    runs[i].cpuPerFrameMs / ff[i].cpuPerFrameMs);
      list.append(item);
    }
    PrintNote("%s: cpu per frame against encoder/ffmpeg, round by round:%s", name, list.c_str());
  }
  for (const char* name : {"ours_mp4", "ours_rtmp"}) {
    const std::string suffix = std::string(name).substr(5);  // mp4, rtmp
    const auto& runs = facts[name];
    PrintFigure("pipeline.fps_" + suffix, "fps", Median(runs, &RunFacts::fps), "encoder", Median(enc, &RunFacts::fps), 2);
    PrintFigure("pipeline.fps_" + suffix, "fps", Median(runs, &RunFacts::fps), "ffmpeg", Median(ff, &RunFacts::fps), 2);
    PrintFigure("pipeline.lost_" + suffix, "frames", Worst(runs, &RunFacts::lost), "encoder",
                Worst(enc, &RunFacts::lost), 0);
    PrintFigure("pipeline.cpu_per_frame_" + suffix, "cpu-ms/frame", Median(runs, &RunFacts::cpuPerFrameMs), "encoder",
                Median(enc, &RunFacts::cpuPerFrameMs), 3);
    PrintFigure("pipeline.cpu_per_frame_" + suffix, "cpu-ms/frame", Median(runs, &RunFacts::cpuPerFrameMs), "ffmpeg",
                Median(ff, &RunFacts::cpuPerFrameMs), 3);
  }
  return 0;
}

}  // namespace
}  // namespace lumeno::bench

int main(int argc, char** argv) { return lumeno::bench::RunBenchmark("bench_pipeline", lumeno::bench::Main, argc, argv); }
