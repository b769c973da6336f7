// A host that starts and stops streams all day: a hundred short runs in one
// process, MP4 and FLV (file and RTMP) in turn, with and without audio, of
// this process's render target and of the display. Each output is valid,
// and afterwards the process holds exactly the threads and files it held
// before the first run (on Windows, the handles it held after its first
// runs, give or take the few that it makes for good at any later one), and
// the thread-local slots it used after its first runs.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ffprobe.h"
#include "fixtures/rtmp_server.h"
#include "reliability/reliability_support.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

using namespace std::chrono_literals;

constexpr int kCycles = 100;

enum class Target { Mp4File, FlvFile, Rtmp };

struct Cycle {
  Target target;
  bool audio;
  bool display;
  std::string url;
  std::string output;  // what to probe afterwards
};

TEST(RestartCycles, HundredRunsLeaveNothingBehindAndEveryOutputIsValid) {
  const ScopedControls controls("target_size=320x240");
  const TempDir dir;
  std::string why;
  std::unique_ptr<RtmpServer> server = RtmpServer::Start(&why);
  ASSERT_NE(server, nullptr) << why;

  std::vector<Cycle> cycles;
  for (int i = 0; i < kCycles; ++i) {
    // MP4 every other run, FLV between, that alternately into a file and to
    // the server; each kind takes audio every other time it comes round.
    // Every third run captures the display: its encoder converts the larger
    // picture on helper threads, which start and end with every frame.
    static const Target kTargets[] = {Target::Mp4File, Target::FlvFile, Target::Mp4File, Target::Rtmp};
    Cycle cycle{kTargets[i % 4], (i / 4 + i % 4) % 2 == 1, i % 3 == 2, "", ""};
    const std::string name = "run-" + std::to_string(i);
    switch (cycle.target) {
      case Target::Mp4File:
        cycle.url = cycle.output = dir / (name + ".mp4");
        break;
      case Target::FlvFile:
        cycle.url = cycle.output = dir / (name + ".flv");
        break;
      case Target::Rtmp:
        cycle.url = server->PublishUrl(name);
        cycle.output = server->RecordingPath(name).string();
        break;
    }
    cycles.push_back(cycle);
  }

  // Where a process's first streams keep handles for good (Windows), the
  // handles are judged against those after one run of every kind (the
  // first eight: MP4, FLV file and RTMP, each with and without audio, two
  // of them of the display).
  constexpr int kRunsOfEveryKind = 8;
  const ProcessCounts before = BaselineCounts();
  ProcessCounts afterRunsOfEveryKind;
  size_t slotAfterRunsOfEveryKind = 0;
  for (int i = 0; i < kCycles; ++i) {
    SCOPED_TRACE("run " + std::to_string(i) + " into " + cycles[i].url);
    const LumenoString url = Utf16(cycles[i].url);
    StreamSettings settings = OwnProcessSettings(url.c_str());
    if (cycles[i].display) {
      settings.captureDisplay = 1;
      settings.displayNumber = 1;
    }
    settings.framesPerSecond = 30;
    settings.captureAudio = cycles[i].audio ? 1 : 0;
    {
      const Deadline deadline("run " + std::to_string(i), 60s);
      ASSERT_EQ(StartStreaming(&settings), STREAM_RESULT_OK);
      std::this_thread::sleep_for(300ms);
      ASSERT_EQ(StopStreaming(), STREAM_RESULT_OK);
      ASSERT_EQ(GetCaptureStatus(), 0u);
    }
    // Counted once the watchdog's thread has gone.
    if (i + 1 == kRunsOfEveryKind) {
      afterRunsOfEveryKind = SettleTo(before, 5s);
      slotAfterRunsOfEveryKind = NextThreadLocalSlot();
    }
  }
  // No run leaves a thread-local slot behind (the SDK library is loaded and
  // unloaded with every run).
  EXPECT_EQ(NextThreadLocalSlot(), slotAfterRunsOfEveryKind);
  const ProcessCounts after = SettleTo(before, 5s);
  EXPECT_EQ(after.threads, before.threads);
  const ProcessCounts& judgedBy = FirstStreamsKeepHandles() ? afterRunsOfEveryKind : before;
  const std::string counts = "before the first run: " + testing::PrintToString(before) + "; after the first " +
                             std::to_string(kRunsOfEveryKind) + " runs: " + testing::PrintToString(afterRunsOfEveryKind);
  if (LateLifetimeHandles() == 0) {
    EXPECT_EQ(after.handles, judgedBy.handles) << counts;
  } else {
    EXPECT_LE(after.handles, judgedBy.handles + LateLifetimeHandles()) << counts;
  }

  // The server has closed every recording once it is stopped.
  server->Stop();
  for (int i = 0; i < kCycles; ++i) {
    SCOPED_TRACE("run " + std::to_string(i) + ": " + cycles[i].output);
    const ProbeResult probe = Probe(cycles[i].output);
    ASSERT_TRUE(probe.ok) << probe.error;
    const ProbeStream* video = probe.First("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_GT(video->frames, 0);
    const ProbeStream* audio = probe.First("audio");
    if (cycles[i].audio) {
      ASSERT_NE(audio, nullptr);
      EXPECT_EQ(audio->codecName, "aac");
      EXPECT_GT(audio->packets, 0);
    } else {
      EXPECT_EQ(audio, nullptr);
    }
  }
}

}  // namespace
}  // namespace lumeno::test
