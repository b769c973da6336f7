// The session's audio capture feed: it polls the captures into the output
// until a stop, and a failure under it stops the session.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "base/run_context.h"
#include "fixtures/ffprobe.h"
#include "output/es_encoder.h"
#include "output/fake_audio_capture.h"
#include "output/ffrtmp.h"
#include "output/output_test_support.h"
#include "platform/clock.h"
#include "session/audio_feed.h"
#include "session/session_data.h"

namespace lumeno::test {
namespace {

class AudioFeed : public ::testing::Test {
 protected:
  void SetUp() override { session.run = &run; }

  // A session streaming into an MP4 file with the given captures.
  void OpenSession(bool systemAudio, bool microphone) {
    session.output = std::make_shared<FFrtmp>();
    ASSERT_EQ(session.output->FFInitFfrtmp(UrlField(folder / "out.mp4").data(), log.Stream()), 0);
    if (systemAudio) {
      ASSERT_EQ(session.output->FFAddAudioStream(system.Object(), 0, &session.audioStreamIndex), 0);
      session.audioCapture = vexo::SmartPtr<vexo::Capture>(system.NewReference());
    }
    if (microphone) {
      ASSERT_EQ(session.output->FFAddAudioStream(mic.Object(), 0, &session.microphoneStreamIndex), 0);
      session.microphoneCapture = vexo::SmartPtr<vexo::Capture>(mic.NewReference());
    }
    ASSERT_EQ(session.output->FFStartOutput(), 0);
  }

  std::future<int32_t> StartFeed() {
    return std::async(std::launch::async, [this] { return AudioCaptureFeed(&session); });
  }

  RunContext run;
  TempDir folder;
  LogCapture log;
  FakeAudioCapture system;
  FakeAudioCapture mic;
  SessionData session;
};

TEST_F(AudioFeed, CannotRunWithoutSessionOutputOrSources) {
  EXPECT_EQ(AudioCaptureFeed(nullptr), -45);

  session.audioCapture = vexo::SmartPtr<vexo::Capture>(system.NewReference());
  EXPECT_EQ(AudioCaptureFeed(&session), -45);  // no output
  EXPECT_TRUE(session.sessionStop);

  session.sessionStop = false;
  session.audioCapture.Reset();
  session.output = std::make_shared<FFrtmp>();
  EXPECT_EQ(AudioCaptureFeed(&session), -45);  // no source
  EXPECT_TRUE(session.sessionStop);
  EXPECT_EQ(system.Reads(), 0);
}

TEST_F(AudioFeed, StopRequestedBeforeStartReadsNothing) {
  OpenSession(true, true);
  run.RequestStop();
  EXPECT_EQ(AudioCaptureFeed(&session), 0);
  EXPECT_EQ(system.Reads() + mic.Reads(), 0);
  EXPECT_FALSE(session.sessionStop);
}

class FeedStop : public AudioFeed, public ::testing::WithParamInterface<bool> {};

// With no packet ready the feed keeps polling both sources until a stop,
// whether the run's or the session's.
TEST_P(FeedStop, PollsUntilStopped) {
  const bool runStop = GetParam();
  OpenSession(true, true);
  system.SetReadStatus(VEXO_STATUS_NO_PACKET);
  mic.SetReadStatus(VEXO_STATUS_NO_PACKET);
  auto feed = StartFeed();
  EXPECT_TRUE(WaitFor([&] { return system.Reads() >= 3 && mic.Reads() >= 3; }));
  if (runStop)
    run.RequestStop();
  else
    session.sessionStop = true;
  ASSERT_EQ(feed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(feed.get(), 0);
  EXPECT_EQ(run.StartResult(), 0);
  EXPECT_FALSE(session.audioFeedFailed);
}

INSTANTIATE_TEST_SUITE_P(Stops, FeedStop, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "RunStop" : "SessionStop"; });

// Whatever moment a stop comes, both sources are read once more after it:
// what they captured up to the stop reaches the output instead of ending the
// audio up to a poll interval early.
TEST_P(FeedStop, ReadsBothSourcesOnceMoreAfterTheStop) {
  const bool runStop = GetParam();
  OpenSession(true, true);
  system.SetReadStatus(VEXO_STATUS_NO_PACKET);
  mic.SetReadStatus(VEXO_STATUS_NO_PACKET);
  auto feed = StartFeed();
  // A feed that misses the stop must fail the test, not hang it in the
  // future's destructor.
  struct Release {
    SessionData& session;
    ~Release() { session.sessionStop = true; }
  } release{session};
  ASSERT_TRUE(WaitFor([&] { return system.Reads() >= 2 && mic.Reads() >= 2; }));
  const int systemBefore = system.Reads();
  const int micBefore = mic.Reads();
  if (runStop)
    run.RequestStop();
  else
    session.lastFrameTaken = true;
  ASSERT_EQ(feed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(feed.get(), 0);
  EXPECT_GT(system.Reads(), systemBefore);
  EXPECT_GT(mic.Reads(), micBefore);
}

// Packets from both captures end up as two AAC streams, and the feed
// releases every packet it read.
TEST_F(AudioFeed, CarriesBothSourcesIntoTheOutput) {
  OpenSession(true, true);
  system.SetReadStatus(0);
  mic.SetReadStatus(0);
  auto feed = StartFeed();
  // The frames on the clock of the audio's capture times.
  const int64_t now90k =
      static_cast<int64_t>(static_cast<__int128>(platform::PerformanceCounter()) * 90000 / platform::PerformanceFrequency());
  ASSERT_EQ(PutFrames(*session.output, EncodeAccessUnits(AV_CODEC_ID_H264, 30), now90k), 0);
  EXPECT_TRUE(WaitFor([&] { return system.Reads() >= 20 && mic.Reads() >= 20; }));
  session.sessionStop = true;
  ASSERT_EQ(feed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(feed.get(), 0);
  EXPECT_EQ(system.LivePackets() + mic.LivePackets(), 0);
  ASSERT_TRUE(WaitFor([&] { return session.output->AudioIdle(0) && session.output->AudioIdle(1); }));
  (void)session.output->FFStopStreaming();  // the probe below judges what it wrote

  const ProbeResult probe = Probe(folder / "out.mp4");
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  EXPECT_EQ(probe.Count("audio"), 2);
  for (const ProbeStream& stream : probe.streams) {
    if (stream.codecType == "audio") {
      EXPECT_GT(stream.frames, 0);
    }
  }
}

enum class FeedFault { ReadError, IndexIsCount, OutputStopped };

struct FaultCase {
  const char* name;
  FeedFault fault;
  bool onMicrophone;
  bool audioFailed;  // the audio's fault, not the output's
};

class FeedFailure : public AudioFeed, public ::testing::WithParamInterface<FaultCase> {};

// The first failure ends the feed and stops the session. A failure of the
// audio ends it with 1 and reports -16 as the start-up result; an output
// that stopped under a failure of its own ends it with 0, and the audio is
// not blamed: the output reports its failure itself.
TEST_P(FeedFailure, StopsTheSession) {
  const FaultCase& c = GetParam();
  OpenSession(true, true);
  FakeAudioCapture& failing = c.onMicrophone ? mic : system;
  system.SetReadStatus(0);
  mic.SetReadStatus(0);
  switch (c.fault) {
    case FeedFault::ReadError:
      failing.SetReadStatus(VEXO_STATUS_FAIL);
      break;
    case FeedFault::IndexIsCount:
      (c.onMicrophone ? session.microphoneStreamIndex : session.audioStreamIndex) = 2;
      break;
    case FeedFault::OutputStopped:
      StopOutput(*session.output);
      break;
  }
  auto feed = StartFeed();
  ASSERT_EQ(feed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(feed.get(), c.audioFailed ? 1 : 0);
  EXPECT_TRUE(session.sessionStop);
  EXPECT_EQ(session.audioFeedFailed.load(), c.audioFailed);
  EXPECT_EQ(run.StartResult(), c.audioFailed ? -16 : 0);
  EXPECT_EQ(system.LivePackets() + mic.LivePackets(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, FeedFailure,
                         ::testing::Values(FaultCase{"SystemReadError", FeedFault::ReadError, false, true},
                                           FaultCase{"MicrophoneReadError", FeedFault::ReadError, true, true},
                                           FaultCase{"SystemIndexIsCount", FeedFault::IndexIsCount, false, true},
                                           FaultCase{"MicrophoneIndexIsCount", FeedFault::IndexIsCount, true, true},
                                           FaultCase{"OutputStopped", FeedFault::OutputStopped, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno::test
