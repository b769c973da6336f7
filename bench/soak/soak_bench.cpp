// soak: one long run, not part of the default set (tools/bench soak). The
// whole library through StartStreaming, softvexo's render target at
// 1920x1080, 60 fps, game streaming, 6000 kbit/s, system audio, to a local
// nginx-rtmp server for 10 minutes (--seconds S to change), then the same
// into an MP4 file (--only rtmp or --only mp4 runs one of them). Reported
// for each (the MP4 figures as soak.mp4_*):
//   - the process's resident set (VmRSS) 1 minute in and at the end; the
//     anchor of the end figure is the 1-minute one (target: growth <= 1 MiB);
//     beside it, the growth of what the C allocator has handed out and not
//     had back (blocks in use), which tells a leak or a growing index from
//     freed memory the allocator keeps;
//   - frames lost: source frame numbers (read from the decoded pictures of
//     the server's recording or the file) missing between its first and
//     last frame;
//   - the A/V offset from the frames' capture times (see bench/avsync) over
//     the first and the last 20 s of the recording, against the avsync
//     targets (mean |offset| <= 5 ms, max <= 12 ms), and its drift: the mean
//     offset over the last 20 s minus that over the first. When the TIME
//     line is not the clicks' clock, the flash - click offsets instead,
//     against the frame interval.
// One run each: these are not timings, and a run takes the whole 10 minutes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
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

constexpr double kDefaultSeconds = 600;
constexpr double kEarlySeconds = 60;
constexpr double kWindowSeconds = 20;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kTargetMeanMs = 5;
constexpr double kTargetMaxMs = 12;

std::vector<SyncPoint> Within(const std::vector<SyncPoint>& points, double from, double to) {
  std::vector<SyncPoint> kept;
  for (const SyncPoint& p : points)
    if (p.flash >= from && p.flash < to) kept.push_back(p);
  return kept;
}

struct SoakResult {
  double rssEarlyMiB = 0, rssEndMiB = 0;
  double inUseEarlyMiB = 0, inUseEndMiB = 0;
  int64_t lost = 0;
  bool timed = false;  // capture-time offsets (else flash - click)
  OffsetSummary first, last;
  double intervalMs = 0;
};

// One soak run into `url` ("rtmp": the server's recording is read back,
// else the file itself); prints its notes.
SoakResult SoakOnce(const char* name, StreamJob job, RtmpServer* server, const std::filesystem::path& dir) {
  const double early = std::min(kEarlySeconds, job.seconds / 2);
  uint64_t rssEarly = 0, rssEnd = 0, rssPeak = 0;
  HeapBytes heapEarly, heapEnd;
  struct Sample {
    double t;
    uint64_t rss;
    HeapBytes heap;
  };
  std::vector<Sample> samples;  // every 30 s, for the note
  job.onTick = [&](double t) {
    const uint64_t rss = ResidentBytes();
    const HeapBytes heap = AllocatorBytes();
    rssPeak = std::max(rssPeak, rss);
    if (rssEarly == 0 && t >= early) {
      rssEarly = rss;
      heapEarly = heap;
    }
    if (samples.empty() || t >= samples.back().t + 30) samples.push_back({t, rss, heap});
    rssEnd = rss;
    heapEnd = heap;
  };
  const StreamRunResult run = RunStream(job, dir / (std::string(name) + ".log"));
  std::string recording = job.url;
  if (server) {
    server->Stop();  // the recording is complete once nginx has ended
    recording = server->RecordingPath("soak").string();
  }

  const MediaAnalysis media = AnalyseMedia(recording, true);
  const FrameNumberCheck numbers = CheckFrameNumbers(media);
  std::string gaps;  // where frames are missing: after which frame, at what time of the recording
  for (size_t i = 1; i < media.video.size() && gaps.size() < 400; ++i) {
    const int64_t a = media.video[i - 1].frameNumber, b = media.video[i].frameNumber;
    if (a >= 0 && b > a + 1) {
      char item[64];
      std::snprintf(item, sizeof item, " %lld after frame %lld at %.1f s", static_cast<long long>(b - a - 1),
                    static_cast<long long>(a), media.video[i].time - media.video.front().time);
      gaps.append(item);
    }
  }
  const std::vector<SyncPoint> points = FlashClickOffsets(media);
  if (points.empty()) Fail("no flash paired with a click: does softvexo draw the flash (softvexo/video/flash.h)?");
  const double start = media.video.front().time, end = media.video.back().time;
  SoakResult result;
  const std::vector<SyncPoint> first = Within(points, start, start + kWindowSeconds);
  const std::vector<SyncPoint> last = Within(points, end - kWindowSeconds, end + 1);
  result.timed = AllTimed(first) && AllTimed(last);
  double SyncPoint::*const offset = result.timed ? &SyncPoint::offset : &SyncPoint::flashOffset;
  result.first = Summarise(first, offset);
  result.last = Summarise(last, offset);
  result.intervalMs = MedianFrameInterval(media) * 1e3;
  result.rssEarlyMiB = rssEarly / kMiB;
  result.rssEndMiB = rssEnd / kMiB;
  result.inUseEarlyMiB = heapEarly.inUse / kMiB;
  result.inUseEndMiB = heapEnd.inUse / kMiB;
  result.lost = numbers.missing;

  PrintNote("%s: %.0f s to %s, render target %ux%u, %u fps, preset %u, %u kbit/s, system audio; one run", name,
            job.seconds, server ? "nginx-rtmp" : "an MP4 file", job.targetWidth, job.targetHeight,
            job.framesPerSecond, job.presetId, job.bitrateKbps);
  PrintNote("%s session: made %lld, grabbed %lld, encoded %lld, delivered %lld; longest EncodeFrame %.1f ms, longest "
            "GrabFrame %.1f ms; output: %zu frames (%lld packets), "
            "%.3f fps, source frames %lld-%lld, missing %lld, repeated %lld, unreadable %lld; process cpu %.1f s",
            name, static_cast<long long>(run.counts.framesMade), static_cast<long long>(run.counts.framesGrabbed),
            static_cast<long long>(run.counts.framesEncoded), static_cast<long long>(run.counts.framesDelivered),
            run.counts.longestEncodeMs, run.counts.longestGrabMs,
            media.video.size(), static_cast<long long>(media.videoPackets), FrameRate(media),
            static_cast<long long>(numbers.first), static_cast<long long>(numbers.last),
            static_cast<long long>(numbers.missing), static_cast<long long>(numbers.repeated),
            static_cast<long long>(numbers.unreadable), run.whole.cpuSeconds);
  if (!gaps.empty()) PrintNote("%s missing:%s", name, gaps.c_str());
  std::string rssList, heapList;
  for (const Sample& sample : samples) {
    char item[64];
    std::snprintf(item, sizeof item, " %.0fs=%.1f", sample.t, sample.rss / kMiB);
    rssList += item;
    std::snprintf(item, sizeof item, " %.0fs=%.2f/%.2f", sample.t, sample.heap.inUse / kMiB, sample.heap.kept / kMiB);
    heapList += item;
  }
  PrintNote("%s rss (MiB):%s; peak %.1f", name, rssList.c_str(), rssPeak / kMiB);
  PrintNote("%s allocator in use/kept free (MiB):%s", name, heapList.c_str());
  PrintNote("%s %s: first %.0f s: %d flashes, mean %+.1f ms, max |.| %.1f ms; last %.0f s: %d flashes, mean "
            "%+.1f ms, max |.| %.1f ms",
            name, result.timed ? "offsets from the capture times" : "flash - click offsets (TIME line not on the "
            "clicks' clock)", kWindowSeconds, result.first.count, result.first.mean * 1e3, result.first.maxAbs * 1e3,
            kWindowSeconds, result.last.count, result.last.mean * 1e3, result.last.maxAbs * 1e3);
  return result;
}

void PrintSoakFigures(const std::string& prefix, const SoakResult& r) {
  PrintFigure(prefix + "rss_end", "MiB", r.rssEndMiB, "rss_1min", r.rssEarlyMiB);
  PrintFigure(prefix + "rss_growth", "MiB", r.rssEndMiB - r.rssEarlyMiB, "budget", 1.0, 2);
  PrintFigure(prefix + "heap_in_use_growth", "MiB", r.inUseEndMiB - r.inUseEarlyMiB, "budget", 1.0, 2);
  PrintFigure(prefix + "lost", "frames", static_cast<double>(r.lost), "none", 0, 0);
  if (r.timed) {
    PrintFigure(prefix + "mean_abs_offset_start", "ms", r.first.meanAbs * 1e3, "target", kTargetMeanMs);
    PrintFigure(prefix + "max_abs_offset_start", "ms", r.first.maxAbs * 1e3, "target", kTargetMaxMs);
    PrintFigure(prefix + "mean_abs_offset_end", "ms", r.last.meanAbs * 1e3, "target", kTargetMeanMs);
    PrintFigure(prefix + "max_abs_offset_end", "ms", r.last.maxAbs * 1e3, "target", kTargetMaxMs);
  } else {
    PrintFigure(prefix + "flash_mean_abs_offset_start", "ms", r.first.meanAbs * 1e3, "frame_interval", r.intervalMs);
    PrintFigure(prefix + "flash_max_abs_offset_start", "ms", r.first.maxAbs * 1e3, "frame_interval", r.intervalMs);
    PrintFigure(prefix + "flash_mean_abs_offset_end", "ms", r.last.meanAbs * 1e3, "frame_interval", r.intervalMs);
    PrintFigure(prefix + "flash_max_abs_offset_end", "ms", r.last.maxAbs * 1e3, "frame_interval", r.intervalMs);
  }
  // Signed: the mean offset at the end minus at the start; no anchor.
  PrintFigure(prefix + "offset_drift", "ms", (r.last.mean - r.first.mean) * 1e3, "none", 0);
}

int Main(int argc, char** argv) {
  RunnerOptions defaults;
  defaults.rounds = 5;  // not used: one run per output
  const RunnerOptions options = ParseRunnerOptions(argc, argv, "bench_soak", defaults);
  av_log_set_level(AV_LOG_ERROR);
  if (!options.only.empty() && options.only != "rtmp" && options.only != "mp4")
    Fail("--only takes rtmp or mp4, not " + options.only);
  const bool runRtmp = options.only != "mp4", runMp4 = options.only != "rtmp";
  TempDir tmp("lumeno-bench-soak");
  PrintMachineNote();

  StreamJob job;
  job.targetWidth = 1920;
  job.targetHeight = 1080;
  job.seconds = options.seconds > 0 ? options.seconds : kDefaultSeconds;
  if (runRtmp) {
    std::unique_ptr<RtmpServer> server = StartRtmpServer();
    job.url = server->PublishUrl("soak");
    const SoakResult rtmp = SoakOnce("rtmp", job, server.get(), tmp.path());
    PrintMachineNote();
    PrintSoakFigures("soak.", rtmp);
  }
  if (runMp4) {
    // The same run into an MP4 file: the A/V offset of the file output
    // after the same time, and the memory of its index.
    job.url = tmp / "soak.mp4";
    const SoakResult mp4 = SoakOnce("mp4", job, nullptr, tmp.path());
    PrintMachineNote();
    PrintSoakFigures("soak.mp4_", mp4);
  }
  return 0;
}

}  // namespace
}  // namespace lumeno::bench

int main(int argc, char** argv) { return lumeno::bench::RunBenchmark("bench_soak", lumeno::bench::Main, argc, argv); }
