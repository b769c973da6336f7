// startup: how long a stream takes to start, to a local nginx-rtmp server,
// as the time until the server holds the first media packet. Ours: from
// StartStreaming's call (the host has the library loaded). The anchor: the
// ffmpeg program doing the same job (testsrc2 and a sine through libx264
// with the preset's x264 settings and AAC, to the same server), from the
// start of its process. A packet counts when the server's recording holds an
// FLV tag with audio or video data (not a sequence header); the recording
// is polled every millisecond. Headline: first packet against first packet.
// Secondary: StartStreaming's return (once the first frame is captured;
// nothing has been sent yet), against our own first packet; and, in a note,
// ffmpeg's launch alone (`ffmpeg -version`, alternated in the same rounds),
// the part of its figure that a host with the library loaded does not pay.
// 1280x720, 60 fps, game streaming, 6000 kbit/s, system audio; 10 rounds.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "common/child_process.h"
#include "common/report.h"
#include "common/runner.h"
#include "common/shell.h"
#include "common/stream_run.h"
#include "common/test_fixtures.h"

namespace lumeno::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFirstPacketLimit = std::chrono::seconds(20);

// True once the FLV file holds a tag with media data: audio (8) or video (9)
// whose packet type byte (after the codec byte) is 1, not a sequence header.
bool HasMediaPacket(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 13 || std::memcmp(bytes.data(), "FLV", 3) != 0) return false;
  size_t at = 9 + 4;  // header, then PreviousTagSize0
  while (at + 11 <= bytes.size()) {
    const unsigned type = bytes[at] & 0x1f;
    const size_t size = size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    if (at + 11 + size > bytes.size()) return false;  // not complete yet
    if ((type == 8 || type == 9) && size >= 2 && bytes[at + 11 + 1] == 1) return true;
    at += 11 + size + 4;
  }
  return false;
}

double WaitForFirstPacket(const std::filesystem::path& recording, Clock::time_point since) {
  const auto deadline = since + kFirstPacketLimit;
  while (Clock::now() < deadline) {
    if (HasMediaPacket(recording)) return std::chrono::duration<double>(Clock::now() - since).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Fail("no media packet reached the server within 20 s: " + recording.string());
}

int Main(int argc, char** argv) {
  RunnerOptions defaults;
  defaults.rounds = 10;
  const RunnerOptions options = ParseRunnerOptions(argc, argv, "bench_startup", defaults);
  av_log_set_level(AV_LOG_ERROR);
  std::unique_ptr<RtmpServer> server = StartRtmpServer();
  TempDir tmp("lumeno-bench-startup");
  PrintMachineNote();

  std::vector<double> oursFirstPacket, ffmpegFirstPacket;
  AlternatingRunner runner(options);
  runner.Add("ours", [&](int round) {
    const std::string stream = "ours" + std::to_string(round + 1);
    StreamJob job;
    job.url = server->PublishUrl(stream);
    job.seconds = 0;
    // StartStreaming's call to its return; the first packet is watched from
    // the same call, while the stream runs.
    double firstPacket = 0;
    job.onStarted = [&](Clock::time_point called) { firstPacket = WaitForFirstPacket(server->RecordingPath(stream), called); };
    const StreamRunResult run = RunStream(job, tmp / (stream + ".log"));
    if (round >= 0) oursFirstPacket.push_back(firstPacket);
    if (options.verbose)
      std::fprintf(stderr, "#   ours: StartStreaming %.1f ms, first packet at the server %.1f ms\n", run.startSeconds * 1e3,
                   firstPacket * 1e3);
    Measurement m;
    m.wallSeconds = run.startSeconds;
    return m;
  });
  runner.Add("ffmpeg", [&](int round) {
    const std::string stream = "ffmpeg" + std::to_string(round + 1);
    const std::string command =
        "ffmpeg -hide_banner -nostdin -nostats -loglevel error -re -f lavfi -i testsrc2=size=1280x720:rate=60 -f lavfi "
        "-i sine=frequency=440:sample_rate=48000 -c:v libx264 -preset superfast -tune zerolatency -threads 4 -b:v "
        "6000k -c:a aac -f flv " +
        ShellQuote(server->PublishUrl(stream));
    const auto started = Clock::now();
    ChildProcess child(command);
    if (!child.Started()) Fail("cannot start: " + command);
    const double firstPacket = WaitForFirstPacket(server->RecordingPath(stream), started);
    child.Interrupt();
    child.Wait();
    if (round >= 0) ffmpegFirstPacket.push_back(firstPacket);
    if (options.verbose) std::fprintf(stderr, "#   ffmpeg: first packet at the server %.1f ms\n", firstPacket * 1e3);
    Measurement m;
    m.wallSeconds = firstPacket;
    return m;
  });
  runner.Add("ffmpeg_launch", [&](int) {
    const std::string command = "ffmpeg -hide_banner -version >/dev/null";
    Stopwatch watch;
    const int code = RunCommand(command);
    const Measurement m = watch.Elapsed();
    if (code != 0) Fail("ffmpeg exited with " + std::to_string(code) + ": " + command);
    return m;
  });
  runner.Run();

  PrintNote("startup: %d rounds (+%d warm-up), ours/ffmpeg/ffmpeg_launch alternating, to nginx-rtmp on 127.0.0.1; "
            "1280x720, 60 fps, preset 2, 6000 kbit/s, audio; ffmpeg with -preset superfast -tune zerolatency -threads 4",
            options.rounds, options.warmup);
  auto summary = [](std::vector<double> values) {
    std::vector<Measurement> samples;
    for (double v : values) samples.push_back({v, 0, 0});
    return WallSummary(samples);
  };
  PrintNote("first packet at the server: ours (from StartStreaming's call) %s; ffmpeg (from its start) %s",
            summary(oursFirstPacket).c_str(), summary(ffmpegFirstPacket).c_str());
  PrintNote("ours StartStreaming's return: %s; ffmpeg's launch alone (ffmpeg -version): %s",
            WallSummary(runner.Samples("ours")).c_str(), WallSummary(runner.Samples("ffmpeg_launch")).c_str());
  PrintMachineNote();
  const double startStreaming = Median(Field(runner.Samples("ours"), &Measurement::wallSeconds)) * 1e3;
  const double ours = Median(oursFirstPacket) * 1e3;
  PrintFigure("startup.first_packet", "ms", ours, "ffmpeg_first_packet", Median(ffmpegFirstPacket) * 1e3);
  PrintFigure("startup.start_streaming_return", "ms", startStreaming, "ours_first_packet", ours);
  return 0;
}

}  // namespace
}  // namespace lumeno::bench

int main(int argc, char** argv) { return lumeno::bench::RunBenchmark("bench_startup", lumeno::bench::Main, argc, argv); }
