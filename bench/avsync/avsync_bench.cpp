// avsync: how far apart the picture and the sound of one instant land in the
// output. softvexo flashes the picture white for frames captured in the
// first 50 ms of every whole second of the steady clock, and its tone clicks
// (1 ms at full scale) at the start of every such second
// (softvexo/video/flash.h, softvexo/audio/tone.h). Each run streams through
// StartStreaming (1280x720, 60 fps, game streaming, 6000 kbit/s, system
// audio) into an MP4 file and, in the next run, to a local nginx-rtmp
// server, whose FLV recording is read. Both are decoded with libavcodec:
// every flash onset (the first white frame) is paired with the nearest click
// (the first sample above 0.9 after a quiet stretch), offset = flash time -
// click time.
// Anchor: the output's own frame interval, measured in the same run; the
// targets are a mean |offset| of at most 17 ms and a maximum of 25 ms.
// `--only ours_flv` runs into an FLV file instead, for comparison.
#include <algorithm>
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
#include "common/rtmp_server.h"
#include "common/runner.h"
#include "common/stream_run.h"
#include "common/temp_dir.h"

namespace lumeno::bench {
namespace {

constexpr double kDefaultSeconds = 20;

struct SyncFacts {
  OffsetSummary offsets;
  double frameInterval = 0;
  std::string detail;
};

int Main(int argc, char** argv) {
  RunnerOptions defaults;
  defaults.rounds = 5;
  defaults.warmup = 0;
  const RunnerOptions options = ParseRunnerOptions(argc, argv, "bench_avsync", defaults);
  const double seconds = options.seconds > 0 ? options.seconds : kDefaultSeconds;
  av_log_set_level(AV_LOG_ERROR);

  std::string error;
  std::unique_ptr<RtmpServer> server = RtmpServer::Start(&error);
  if (!server) Fail("cannot start nginx-rtmp: " + error);
  TempDir tmp("lumeno-bench-avsync");
  PrintMachineNote();

  std::map<std::string, std::vector<SyncFacts>> facts;
  auto contender = [&](const std::string& name, bool rtmp, const char* extension = ".mp4") {
    return [&, name, rtmp, extension](int round) {
      StreamJob job;
      job.seconds = seconds;
      const std::string stream = name + std::to_string(round + 1);
      const std::string target = rtmp ? server->RecordingPath(stream).string() : (tmp / (stream + extension)).string();
      job.url = rtmp ? server->PublishUrl(stream) : target;
      const StreamRunResult run = RunStream(job, tmp / (stream + ".log"));
      if (rtmp) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const MediaAnalysis media = AnalyseMedia(target, false);
      const std::vector<SyncPoint> points = FlashClickOffsets(media);
      if (points.empty()) {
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
        Fail(name + ": no flash paired with a click in " + target + " (white frames at:" + seen +
             "): does softvexo draw the flash (softvexo/video/flash.h, called from picture.cpp)?");
      }
      SyncFacts f;
      f.offsets = Summarise(points);
      f.frameInterval = MedianFrameInterval(media);
      std::string list;
      for (const SyncPoint& p : points) {
        char item[32];
        std::snprintf(item, sizeof item, " %+.1f", p.offset * 1e3);
        list += item;
      }
      char text[256];
      std::snprintf(text, sizeof text, "%d flashes, offsets mean %+.1f ms, mean |.| %.1f ms, max |.| %.1f ms; "
                    "audio starts %+.1f ms after video; ms:",
                    f.offsets.count, f.offsets.mean * 1e3, f.offsets.meanAbs * 1e3, f.offsets.maxAbs * 1e3,
                    (media.audioStart - media.video.front().time) * 1e3);
      f.detail = text;
      f.detail.append(list);
      if (options.verbose) std::fprintf(stderr, "#   %s: %s\n", name.c_str(), f.detail.c_str());
      facts[name].push_back(f);
      std::filesystem::remove(target);
      return run.whole;
    };
  };

  AlternatingRunner runner(options);
  runner.Add("ours_mp4", contender("ours_mp4", false));
  runner.Add("ours_rtmp", contender("ours_rtmp", true));
  if (!options.only.empty()) runner.Add("ours_flv", contender("ours_flv", false, ".flv"));  // for a look at FLV files
  runner.Run();

  PrintNote("avsync: %.0f s per run, %d rounds, MP4 and RTMP (the nginx recording) alternating; offset = flash - "
            "click, positive when the picture comes late; anchor = the output's median frame interval",
            seconds, options.rounds);
  for (const char* name : {"ours_mp4", "ours_rtmp"})
    for (const SyncFacts& f : facts[name]) PrintNote("%s: %s", name, f.detail.c_str());
  PrintMachineNote();
  for (const char* name : {"ours_mp4", "ours_rtmp"}) {
    const auto& runs = facts[name];
    if (runs.empty()) continue;
    std::vector<double> means, intervals;
    double worst = 0;
    for (const SyncFacts& f : runs) {
      means.push_back(f.offsets.meanAbs * 1e3);
      intervals.push_back(f.frameInterval * 1e3);
      worst = std::max(worst, f.offsets.maxAbs * 1e3);
    }
    const std::string suffix = std::string(name).substr(5);
    PrintFigure("avsync.mean_abs_offset_" + suffix, "ms", Median(means), "frame_interval", Median(intervals));
    PrintFigure("avsync.max_abs_offset_" + suffix, "ms", worst, "frame_interval", Median(intervals));
  }
  return 0;
}

}  // namespace
}  // namespace lumeno::bench

int main(int argc, char** argv) { return lumeno::bench::RunBenchmark("bench_avsync", lumeno::bench::Main, argc, argv); }
