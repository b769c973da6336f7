// latency: per frame, the time from GrabFrame's return to the return of
// av_interleaved_write_frame for that frame's packet, at 1280x720 and 60 fps
// (game streaming, 6000 kbit/s, system audio, into an MP4 file), split into
//   encoder - EncodeFrame's call to its return, when the bitstream can be
//             collected with GetBitstream (softvexo encodes synchronously);
//   system  - the rest: the capture loop's hand-over, the encode loop's
//             wake-up and delivery, the buffer, the demuxer, the muxer.
// The library is the benchmark's own build with measuring points
// (LUMENO_TRACE_LATENCY, src/base/latency_trace.h), linked statically;
// the points record the steady clock and the frame's 90 kHz timestamp.
// Anchor: the frame interval measured in the same run (the median distance
// between successive grabs); the target is system p99 <= interval + 2 ms.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "common/media_analysis.h"
#include "common/report.h"
#include "common/runner.h"
#include "common/stream_run.h"
#include "common/temp_dir.h"
#include "base/latency_trace.h"
#include "platform/clock.h"

namespace lumeno::trace {
namespace {

struct Record {
  Point point;
  int64_t key;
  int64_t ns;
};

std::mutex recordsLock;
std::vector<Record> records;

}  // namespace

void Mark(Point point, int64_t key) {
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::lock_guard<std::mutex> guard(recordsLock);
  records.push_back({point, key, ns});
}

}  // namespace lumeno::trace

namespace lumeno::bench {
namespace {

using trace::Point;

constexpr double kDefaultSeconds = 10;

struct FrameTimes {
  int64_t grabbed = -1, encoded = -1, taken = -1, handed = -1, written = -1;
};

struct Percentiles {
  double p50 = 0, p99 = 0, max = 0;
};

Percentiles Of(std::vector<double> values) {
  Percentiles p;
  if (values.empty()) return p;
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<size_t>(q * (values.size() - 1) + 0.5))]; };
  p.p50 = at(0.50);
  p.p99 = at(0.99);
  p.max = values.back();
  return p;
}

struct RunLatency {
  Percentiles total, encoder, system, handOver, delivery, toWrite;
  double interval = 0;  // ms
  size_t frames = 0;
  double firstSystem = 0;      // ms, the first frame's (it waits for the probe and the header)
  double systemMaxLater = 0;   // ms, the largest after the first second
};

RunLatency Analyse(const std::vector<trace::Record>& records, int64_t frequency) {
  std::unordered_map<int64_t, FrameTimes> frames;
  auto slot = [&](int64_t key) -> FrameTimes& { return frames[key]; };
  for (const trace::Record& r : records) {
    switch (r.point) {
      case Point::Grabbed: slot(r.key).grabbed = r.ns; break;
      case Point::EncodeReturned: slot(r.key).encoded = r.ns; break;
      case Point::BitstreamTaken: slot(r.key).taken = r.ns; break;
      case Point::Handed: slot(r.key).handed = r.ns; break;
      case Point::Written: {
        // Performance-counter ticks of the 90 kHz PTS, truncated: back to 90 kHz.
        const int64_t pts = static_cast<int64_t>(std::llround(static_cast<long double>(r.key) * 90000 / frequency));
        for (int64_t k : {pts, pts - 1, pts + 1}) {
          auto it = frames.find(k);
          if (it != frames.end() && it->second.written < 0) {
            it->second.written = r.ns;
            break;
          }
        }
        break;
      }
    }
  }
  std::vector<double> total, encoder, system, handOver, delivery, toWrite;
  std::vector<int64_t> grabs;
  int64_t firstGrab = -1;
  for (const auto& [key, t] : frames)
    if (t.grabbed >= 0 && (firstGrab < 0 || t.grabbed < firstGrab)) firstGrab = t.grabbed;
  RunLatency run;
  for (const auto& [key, t] : frames) {
    if (t.grabbed >= 0) grabs.push_back(t.grabbed);
    if (t.grabbed < 0 || t.encoded < 0 || t.taken < 0 || t.handed < 0 || t.written < 0) continue;
    const double own = ((t.written - t.grabbed) - (t.encoded - t.grabbed)) / 1e6;
    if (t.grabbed == firstGrab) run.firstSystem = own;
    if (t.grabbed - firstGrab >= 1000000000) run.systemMaxLater = std::max(run.systemMaxLater, own);
    total.push_back((t.written - t.grabbed) / 1e6);
    encoder.push_back((t.encoded - t.grabbed) / 1e6);
    system.push_back(((t.written - t.grabbed) - (t.encoded - t.grabbed)) / 1e6);
    handOver.push_back((t.taken - t.encoded) / 1e6);
    delivery.push_back((t.handed - t.taken) / 1e6);
    toWrite.push_back((t.written - t.handed) / 1e6);
  }
  std::sort(grabs.begin(), grabs.end());
  std::vector<double> gaps;
  for (size_t i = 1; i < grabs.size(); ++i) gaps.push_back((grabs[i] - grabs[i - 1]) / 1e6);
  run.frames = total.size();
  run.total = Of(total);
  run.encoder = Of(encoder);
  run.system = Of(system);
  run.handOver = Of(handOver);
  run.delivery = Of(delivery);
  run.toWrite = Of(toWrite);
  run.interval = Of(gaps).p50;
  return run;
}

int Main(int argc, char** argv) {
  RunnerOptions defaults;
  defaults.rounds = 5;
  defaults.warmup = 0;
  const RunnerOptions options = ParseRunnerOptions(argc, argv, "bench_latency", defaults);
  const double seconds = options.seconds > 0 ? options.seconds : kDefaultSeconds;
  av_log_set_level(AV_LOG_ERROR);
  TempDir tmp("lumeno-bench-latency");
  PrintMachineNote();
  const int64_t frequency = platform::PerformanceFrequency();

  std::vector<RunLatency> runs;
  AlternatingRunner runner(options);
  runner.Add("ours", [&](int round) {
    {
      std::lock_guard<std::mutex> guard(trace::recordsLock);
      trace::records.clear();
      trace::records.reserve(static_cast<size_t>(seconds * 60 * 6 + 1000));
    }
    StreamJob job;
    job.seconds = seconds;
    job.url = (tmp / ("latency" + std::to_string(round + 1) + ".mp4")).string();
    const StreamRunResult result = RunStream(job, tmp / "latency.log");
    std::vector<trace::Record> records;
    {
      std::lock_guard<std::mutex> guard(trace::recordsLock);
      records.swap(trace::records);
    }
    const MediaAnalysis media = AnalyseMedia(job.url, false);
    RunLatency run = Analyse(records, frequency);
    if (run.frames + 5 < media.video.size() || run.frames == 0)
      Fail("only " + std::to_string(run.frames) + " of " + std::to_string(media.video.size()) +
           " frames were traced from grab to write");
    if (options.verbose)
      std::fprintf(stderr,
                   "#   %zu frames; total p50 %.2f p99 %.2f max %.2f; encoder p50 %.2f p99 %.2f max %.2f; system p50 "
                   "%.2f p99 %.2f max %.2f ms\n",
                   run.frames, run.total.p50, run.total.p99, run.total.max, run.encoder.p50, run.encoder.p99,
                   run.encoder.max, run.system.p50, run.system.p99, run.system.max);
    runs.push_back(run);
    std::filesystem::remove(job.url);
    return result.whole;
  });
  runner.Run();

  auto median = [&](Percentiles RunLatency::*part, double Percentiles::*q) {
    std::vector<double> v;
    for (const RunLatency& r : runs) v.push_back(r.*part.*q);
    return Median(v);
  };
  auto worst = [&](Percentiles RunLatency::*part) {
    double w = 0;
    for (const RunLatency& r : runs) w = std::max(w, (r.*part).max);
    return w;
  };
  std::vector<double> intervals;
  for (const RunLatency& r : runs) intervals.push_back(r.interval);
  const double interval = Median(intervals);

  PrintNote("latency: %d runs of %.0f s (MP4, 1280x720, 60 fps, preset 2, 6000 kbit/s, audio); percentiles per run "
            "over its frames, then the median over runs; max = the largest of all runs; ms",
            options.rounds, seconds);
  for (size_t i = 0; i < runs.size(); ++i) {
    const RunLatency& r = runs[i];
    PrintNote("run %zu: %zu frames, interval %.2f; total %.2f/%.2f/%.2f; encoder %.2f/%.2f/%.2f; system %.2f/%.2f/%.2f "
              "= hand-over to the encode loop %.2f/%.2f/%.2f + delivery %.2f/%.2f/%.2f + buffer, demuxer and muxer "
              "%.2f/%.2f/%.2f (p50/p99/max); system: first frame %.2f, max after the first second %.2f",
              i + 1, r.frames, r.interval, r.total.p50, r.total.p99, r.total.max, r.encoder.p50, r.encoder.p99,
              r.encoder.max, r.system.p50, r.system.p99, r.system.max, r.handOver.p50, r.handOver.p99, r.handOver.max,
              r.delivery.p50, r.delivery.p99, r.delivery.max, r.toWrite.p50, r.toWrite.p99, r.toWrite.max,
              r.firstSystem, r.systemMaxLater);
  }
  PrintMachineNote();
  PrintFigure("latency.total_p50", "ms", median(&RunLatency::total, &Percentiles::p50), "frame_interval", interval, 2);
  PrintFigure("latency.total_p99", "ms", median(&RunLatency::total, &Percentiles::p99), "frame_interval", interval, 2);
  PrintFigure("latency.total_max", "ms", worst(&RunLatency::total), "frame_interval", interval, 2);
  PrintFigure("latency.encoder_p50", "ms", median(&RunLatency::encoder, &Percentiles::p50), "frame_interval", interval, 2);
  PrintFigure("latency.encoder_p99", "ms", median(&RunLatency::encoder, &Percentiles::p99), "frame_interval", interval, 2);
  PrintFigure("latency.encoder_max", "ms", worst(&RunLatency::encoder), "frame_interval", interval, 2);
  PrintFigure("latency.system_p50", "ms", median(&RunLatency::system, &Percentiles::p50), "frame_interval", interval, 2);
  PrintFigure("latency.system_p99", "ms", median(&RunLatency::system, &Percentiles::p99), "frame_interval", interval, 2);
  PrintFigure("latency.system_max", "ms", worst(&RunLatency::system), "frame_interval", interval, 2);
  return 0;
}

}  // namespace
}  // namespace lumeno::bench

int main(int argc, char** argv) { return lumeno::bench::RunBenchmark("bench_latency", lumeno::bench::Main, argc, argv); }
