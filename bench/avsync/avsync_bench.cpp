// avsync: how far apart the picture and the sound of one instant land in the
// output. softvexo flashes the picture white for frames captured in the
// first 50 ms of every whole second of the steady clock, and its tone clicks
// (1 ms at full scale) at the start of every such second
// (softvexo/video/flash.h, softvexo/audio/tone.h). Each run streams 1280x720,
// 60 fps, game streaming, 6000 kbit/s, system audio into an MP4 file, an FLV
// file or a local nginx-rtmp server (whose FLV recording is read), in three
// ways of starting:
//   (plain)    StartStreaming, the first frame right after the audio starts;
//   _timeouts  StartStreaming with softvexo's grab_timeouts=30: the first 30
//              grabs wait a frame interval each and time out, so the first
//              frame comes about 500 ms after the audio capture started;
//   _delayed   the `lumeno` program with -cmd_delay 500: the session sleeps
//              500 ms between starting the audio capture and starting the
//              video capture (src/session/capture_session.cpp; the sleep
//              does not need -cmd, which a render-target capture refuses).
// Every output is decoded with libavcodec: each flash onset (the first white
// frame) is paired with the nearest click (the first sample above 0.9 after
// a quiet stretch), and the offset is measured from the frame's capture
// time, which softvexo draws into the picture (the TIME line):
//   offset = (flash time - click time) - (capture ms + 0.5 - click's second)
// (bench/common/media_analysis.h). Positive: the picture comes late.
// Figures against the targets: mean |offset| <= 5 ms, max <= 12 ms. When the
// TIME line is not the clock of the clicks, the capture-time offset cannot
// be had; the figures are then the flash - click offsets (which include the
// flash's quantisation of up to a frame interval) against the frame interval.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "common/media_analysis.h"
#include "common/report.h"
#include "common/runner.h"
#include "common/stream_run.h"
#include "common/test_fixtures.h"

namespace lumeno::bench {
namespace {

constexpr double kDefaultSeconds = 10;
constexpr double kTargetMeanMs = 5;
constexpr double kTargetMaxMs = 12;
// 30 time-outs of one frame interval at 60 fps: 500 ms.
constexpr const char* kTimeoutControls = "grab_timeouts=30";
constexpr const char* kDelayOptions = "-cmd_delay 500";

struct StartCase {
  const char* suffix;     // of the contender and figure names
  bool program;           // through the `lumeno` program, else StartStreaming
  const char* controls;   // softvexo's test controls
  const char* options;    // the program's extra options
};
constexpr StartCase kCases[] = {
    {"", false, "", ""},
    {"_timeouts", false, kTimeoutControls, ""},
    {"_delayed", true, "", kDelayOptions},
};
enum class Output { kMp4, kFlv, kRtmp };
struct OutputKind {
  const char* name;
  Output output;
};
constexpr OutputKind kOutputs[] = {{"mp4", Output::kMp4}, {"flv", Output::kFlv}, {"rtmp", Output::kRtmp}};

struct SyncFacts {
  bool timed = false;           // the capture-time offsets are known
  OffsetSummary offsets;        // capture-time offsets (when timed)
  OffsetSummary flashOffsets;   // flash - click
  double frameInterval = 0;     // s
  std::string detail;
};

double SteadyMs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

std::string FlashesSeen(const MediaAnalysis& media) {
  std::string seen;
  char item[32];
  for (size_t i = 1; i < media.video.size() && seen.size() < 200; ++i)
    if (media.video[i].meanLuma > 200 && media.video[i - 1].meanLuma <= 200) {
      std::snprintf(item, sizeof item, " %.3f", media.video[i].time);
      seen.append(item);
    }
  seen.append("; clicks:");
  for (size_t i = 0; i < media.clicks.size() && i < 8; ++i) {
    std::snprintf(item, sizeof item, " %.3f", media.clicks[i]);
    seen.append(item);
  }
  return seen;
}

SyncFacts Facts(const MediaAnalysis& media, const StreamRunResult& run, bool program) {
  const std::vector<SyncPoint> points = FlashClickOffsets(media);
  if (points.empty())
    Fail("no flash paired with a click (white frames at:" + FlashesSeen(media) +
         "): does softvexo draw the flash (softvexo/video/flash.h, called from picture.cpp)?");
  SyncFacts f;
  f.timed = AllTimed(points);
  if (f.timed) f.offsets = Summarise(points, &SyncPoint::offset);
  f.flashOffsets = Summarise(points, &SyncPoint::flashOffset);
  f.frameInterval = MedianFrameInterval(media);

  char text[512];
  int n = 0;
  if (f.timed)
    n = std::snprintf(text, sizeof text, "%d flashes, offsets mean %+.1f ms, mean |.| %.1f ms, max |.| %.1f ms; ",
                      f.offsets.count, f.offsets.mean * 1e3, f.offsets.meanAbs * 1e3, f.offsets.maxAbs * 1e3);
  else
    n = std::snprintf(text, sizeof text,
                      "%d flashes, capture-time offsets n/a (TIME line not on the clicks' clock: the first flash's "
                      "TIME is %lld, %lld ms into its second); ",
                      f.flashOffsets.count, static_cast<long long>(points.front().captureMs),
                      static_cast<long long>(points.front().captureMs % 1000));
  n += std::snprintf(text + n, sizeof text - n, "flash - click mean %+.1f ms, max |.| %.1f ms; audio starts %+.1f ms after video",
                     f.flashOffsets.mean * 1e3, f.flashOffsets.maxAbs * 1e3,
                     (media.audioStart - media.video.front().time) * 1e3);
  if (f.timed && media.video.front().captureMs >= 0)
    std::snprintf(text + n, sizeof text - n, "; first frame captured %.0f ms after %s",
                  static_cast<double>(media.video.front().captureMs) + 0.5 - SteadyMs(run.callAt),
                  program ? "the program's launch" : "StartStreaming's call");
  f.detail = text;
  f.detail.append("; ms:");
  for (const SyncPoint& p : points) {
    std::snprintf(text, sizeof text, " %+.1f", (f.timed ? p.offset : p.flashOffset) * 1e3);
    f.detail.append(text);
  }
  return f;
}

int Main(int argc, char** argv) {
  RunnerOptions defaults;
  defaults.rounds = 5;
  defaults.warmup = 0;
  const RunnerOptions options = ParseRunnerOptions(argc, argv, "bench_avsync", defaults);
  const double seconds = options.seconds > 0 ? options.seconds : kDefaultSeconds;
  av_log_set_level(AV_LOG_ERROR);

  std::unique_ptr<RtmpServer> server = StartRtmpServer();
  TempDir tmp("lumeno-bench-avsync");
  PrintMachineNote();

  std::vector<std::string> names;
  std::map<std::string, std::vector<SyncFacts>> facts;
  AlternatingRunner runner(options);
  for (const StartCase& start : kCases) {
    for (const OutputKind& kind : kOutputs) {
      const std::string name = std::string(kind.name) + start.suffix;
      names.push_back(name);
      runner.Add(name, [&, name, start, kind](int round) {
        StreamJob job;
        job.seconds = seconds;
        job.controls = start.controls;
        const std::string stream = name + "_" + std::to_string(round + 1);
        const bool rtmp = kind.output == Output::kRtmp;
        const std::string target = rtmp ? server->RecordingPath(stream).string()
                                        : tmp / (stream + (kind.output == Output::kMp4 ? ".mp4" : ".flv"));
        job.url = rtmp ? server->PublishUrl(stream) : target;
        const std::filesystem::path log = tmp / (stream + ".log");
        const StreamRunResult run = start.program ? RunProgram(job, LUMENO_BENCH_PROGRAM, LUMENO_BENCH_LIBRARY_DIR,
                                                               start.options, log)
                                                  : RunStream(job, log);
        if (rtmp) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nginx closes the recording
        SyncFacts f;
        try {
          f = Facts(AnalyseMedia(target, false), run, start.program);
        } catch (const std::exception& e) {
          Fail(name + ": " + target + ": " + e.what());
        }
        if (options.verbose) std::fprintf(stderr, "#   %s: %s\n", name.c_str(), f.detail.c_str());
        facts[name].push_back(f);
        std::filesystem::remove(target);
        std::filesystem::remove(log);
        return run.whole;
      });
    }
  }
  runner.Run();

  PrintNote("avsync: %.0f s per run, %d rounds, the contenders alternating; offset = (flash - click) - (the flash "
            "frame's capture ms + 0.5 - the click's second), positive when the picture comes late; "
            "_timeouts: StartStreaming with SOFTVEXO_CONTROLS %s; _delayed: the lumeno program with %s",
            seconds, options.rounds, kTimeoutControls, kDelayOptions);
  for (const std::string& name : names)
    for (const SyncFacts& f : facts[name]) PrintNote("%s: %s", name.c_str(), f.detail.c_str());
  PrintMachineNote();
  for (const std::string& name : names) {
    const auto& runs = facts[name];
    if (runs.empty()) continue;
    const bool timed = std::all_of(runs.begin(), runs.end(), [](const SyncFacts& f) { return f.timed; });
    std::vector<double> means, intervals;
    double worst = 0;
    for (const SyncFacts& f : runs) {
      const OffsetSummary& s = timed ? f.offsets : f.flashOffsets;
      means.push_back(s.meanAbs * 1e3);
      intervals.push_back(f.frameInterval * 1e3);
      worst = std::max(worst, s.maxAbs * 1e3);
    }
    if (timed) {
      PrintFigure("avsync.mean_abs_offset_" + name, "ms", Median(means), "target", kTargetMeanMs);
      PrintFigure("avsync.max_abs_offset_" + name, "ms", worst, "target", kTargetMaxMs);
    } else {
      PrintNote("%s: the TIME line is not on the clicks' clock in every run: flash - click offsets instead",
                name.c_str());
      PrintFigure("avsync.flash_mean_abs_offset_" + name, "ms", Median(means), "frame_interval", Median(intervals));
      PrintFigure("avsync.flash_max_abs_offset_" + name, "ms", worst, "frame_interval", Median(intervals));
    }
  }
  return 0;
}

}  // namespace
}  // namespace lumeno::bench

int main(int argc, char** argv) { return lumeno::bench::RunBenchmark("bench_avsync", lumeno::bench::Main, argc, argv); }
