// latency: per frame, the time from GrabFrame's return until the bytes of
// that frame's packet have been handed to the file or the socket (the
// output's BytesOut mark, set once the muxer's write and the flush of the
// output's I/O have returned), at 1280x720 and 60 fps
// (game streaming, 6000 kbit/s, system audio), into an MP4 file and to a
// local nginx-rtmp server, alternating. Split into
//   encoder - EncodeFrame's call to its return, when the bitstream can be
//             collected with GetBitstream (softvexo encodes synchronously);
//   system  - the rest: the capture loop's hand-over, the encode loop's
//             wake-up and delivery, the buffer, the demuxer, the muxer and
//             its interleaving, the write-out.
// The library is the benchmark's own build with measuring points
// (LUMENO_TRACE_LATENCY, src/base/latency_trace.h), linked statically; the
// points record the steady clock and the frame's 90 kHz timestamp.
// Figures per output: p50, p99 and max of total, encoder and system; the
// system p99 against its target (20 ms), the others against the frame
// interval measured in the same run (the median distance between grabs).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "base/latency_trace.h"
#include "common/media_analysis.h"
#include "common/report.h"
#include "common/runner.h"
#include "common/stream_run.h"
#include "common/test_fixtures.h"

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
constexpr double kTargetSystemP99Ms = 20;

struct FrameTimes {
  int64_t grabbed = -1, encoded = -1, taken = -1, handed = -1, bytesOut = -1;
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
  Percentiles total, encoder, system, handOver, delivery, toEnd;
  double interval = 0;  // ms
  size_t frames = 0;
  double firstSystem = 0;      // ms, the first frame's (it waits for the probe, the header, the first audio)
  double systemMaxLater = 0;   // ms, the largest after the first second
};

RunLatency Analyse(const std::vector<trace::Record>& records) {
  std::unordered_map<int64_t, FrameTimes> frames;
  for (const trace::Record& r : records) {
    // The writer marks BytesOut within the write call, so Written (its
    // return) comes after the end point and takes no part.
    if (r.point == Point::Written) continue;
    FrameTimes& t = frames[r.key];
    switch (r.point) {
      case Point::Grabbed: t.grabbed = r.ns; break;
      case Point::EncodeReturned: t.encoded = r.ns; break;
      case Point::BitstreamTaken: t.taken = r.ns; break;
      case Point::Handed: t.handed = r.ns; break;
      case Point::BytesOut: if (t.bytesOut < 0) t.bytesOut = r.ns; break;
      default: break;
    }
  }
  std::vector<double> total, encoder, system, handOver, delivery, toEnd;
  std::vector<int64_t> grabs;
  int64_t firstGrab = -1;
  for (const auto& [key, t] : frames)
    if (t.grabbed >= 0 && (firstGrab < 0 || t.grabbed < firstGrab)) firstGrab = t.grabbed;
  RunLatency run;
  for (const auto& [key, t] : frames) {
    if (t.grabbed >= 0) grabs.push_back(t.grabbed);
    const int64_t end = t.bytesOut;
    if (t.grabbed < 0 || t.encoded < 0 || t.taken < 0 || t.handed < 0 || end < 0) continue;
    const double own = ((end - t.grabbed) - (t.encoded - t.grabbed)) / 1e6;
    if (t.grabbed == firstGrab) run.firstSystem = own;
    if (t.grabbed - firstGrab >= 1000000000) run.systemMaxLater = std::max(run.systemMaxLater, own);
    total.push_back((end - t.grabbed) / 1e6);
    encoder.push_back((t.encoded - t.grabbed) / 1e6);
    system.push_back(own);
    handOver.push_back((t.taken - t.encoded) / 1e6);
    delivery.push_back((t.handed - t.taken) / 1e6);
    toEnd.push_back((end - t.handed) / 1e6);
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
  run.toEnd = Of(toEnd);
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
  std::unique_ptr<RtmpServer> server = StartRtmpServer();
  TempDir tmp("lumeno-bench-latency");
  PrintMachineNote();

  const std::vector<std::string> outputs = {"mp4", "rtmp"};
  std::map<std::string, std::vector<RunLatency>> runs;
  AlternatingRunner runner(options);
  for (const std::string& output : outputs) {
    runner.Add(output, [&, output](int round) {
      {
        std::lock_guard<std::mutex> guard(trace::recordsLock);
        trace::records.clear();
        trace::records.reserve(static_cast<size_t>(seconds * 60 * 7 + 1000));
      }
      const bool rtmp = output == "rtmp";
      const std::string stream = "latency_" + output + std::to_string(round + 1);
      StreamJob job;
      job.seconds = seconds;
      job.url = rtmp ? server->PublishUrl(stream) : tmp / (stream + ".mp4");
      const std::string target = rtmp ? server->RecordingPath(stream).string() : job.url;
      const StreamRunResult result = RunStream(job, tmp / "latency.log");
      std::vector<trace::Record> records;
      {
        std::lock_guard<std::mutex> guard(trace::recordsLock);
        records.swap(trace::records);
      }
      if (rtmp) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nginx closes the recording
      const MediaAnalysis media = AnalyseMedia(target, false);
      RunLatency run = Analyse(records);
      if (run.frames + 5 < media.video.size() || run.frames == 0)
        Fail(output + ": only " + std::to_string(run.frames) + " of " + std::to_string(media.video.size()) +
             " frames were traced from grab to BytesOut");
      if (options.verbose)
        std::fprintf(stderr,
                     "#   %s: %zu frames; total p50 %.2f p99 %.2f max %.2f; encoder p50 %.2f p99 %.2f max %.2f; system "
                     "p50 %.2f p99 %.2f max %.2f ms\n",
                     output.c_str(), run.frames, run.total.p50, run.total.p99, run.total.max, run.encoder.p50,
                     run.encoder.p99, run.encoder.max, run.system.p50, run.system.p99, run.system.max);
      runs[output].push_back(run);
      std::filesystem::remove(target);
      return result.whole;
    });
  }
  runner.Run();

  PrintNote("latency: %d rounds of %.0f s, MP4 and RTMP (nginx-rtmp on 127.0.0.1) alternating, 1280x720, 60 fps, "
            "preset 2, 6000 kbit/s, system audio; percentiles per run over its frames, then the median over runs; "
            "max = the largest of all runs; ms",
            options.rounds, seconds);
  for (const std::string& output : outputs) {
    const std::vector<RunLatency>& list = runs[output];
    for (size_t i = 0; i < list.size(); ++i) {
      const RunLatency& r = list[i];
      PrintNote("%s run %zu: %zu frames, interval %.2f; total %.2f/%.2f/%.2f; encoder %.2f/%.2f/%.2f; system "
                "%.2f/%.2f/%.2f = hand-over to the encode loop %.2f/%.2f/%.2f + delivery %.2f/%.2f/%.2f + buffer, "
                "demuxer, muxer and write-out %.2f/%.2f/%.2f (p50/p99/max); system: first frame %.2f, max after the first "
                "second %.2f",
                output.c_str(), i + 1, r.frames, r.interval, r.total.p50, r.total.p99,
                r.total.max, r.encoder.p50, r.encoder.p99, r.encoder.max, r.system.p50, r.system.p99, r.system.max,
                r.handOver.p50, r.handOver.p99, r.handOver.max, r.delivery.p50, r.delivery.p99, r.delivery.max,
                r.toEnd.p50, r.toEnd.p99, r.toEnd.max, r.firstSystem,
                r.systemMaxLater);
    }
  }
  PrintMachineNote();
  for (const std::string& output : outputs) {
    const std::vector<RunLatency>& list = runs[output];
    if (list.empty()) continue;
    auto median = [&](Percentiles RunLatency::*part, double Percentiles::*q) {
      std::vector<double> v;
      for (const RunLatency& r : list) v.push_back(r.*part.*q);
      return Median(v);
    };
    auto worst = [&](Percentiles RunLatency::*part) {
      double w = 0;
      for (const RunLatency& r : list) w = std::max(w, (r.*part).max);
      return w;
    };
    std::vector<double> intervals;
    for (const RunLatency& r : list) intervals.push_back(r.interval);
    const double interval = Median(intervals);
    const std::string suffix = "_" + output;
    const struct {
      const char* name;
      Percentiles RunLatency::*part;
    } parts[] = {{"total", &RunLatency::total}, {"encoder", &RunLatency::encoder}, {"system", &RunLatency::system}};
    for (const auto& part : parts) {
      const std::string name = std::string("latency.") + part.name;
      PrintFigure(name + "_p50" + suffix, "ms", median(part.part, &Percentiles::p50), "frame_interval", interval, 2);
      if (part.part == &RunLatency::system)
        PrintFigure(name + "_p99" + suffix, "ms", median(part.part, &Percentiles::p99), "target", kTargetSystemP99Ms, 2);
      else
        PrintFigure(name + "_p99" + suffix, "ms", median(part.part, &Percentiles::p99), "frame_interval", interval, 2);
      PrintFigure(name + "_max" + suffix, "ms", worst(part.part), "frame_interval", interval, 2);
    }
  }
  return 0;
}

}  // namespace
}  // namespace lumeno::bench

int main(int argc, char** argv) { return lumeno::bench::RunBenchmark("bench_latency", lumeno::bench::Main, argc, argv); }
