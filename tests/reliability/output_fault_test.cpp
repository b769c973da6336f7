// What servers, disks and targets do to a running stream: each fault ends
// the stream with an error (or refuses it at the start), never hangs the
// host, and leaves the host able to stream again.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "fixtures/ffprobe.h"
#include "fixtures/rtmp_server.h"
#include "fixtures/small_disk.h"
#include "platform/process.h"
#include "reliability/reliability_support.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

using namespace std::chrono_literals;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr char kCancelled[] = "Capture session #0 is cancelled due to errors\n";

class OutputFaultTest : public CleanHostTest {
 protected:

  // Waits for a stream that has failed to end on its own.
  static void ExpectStreamEnds() {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil([] { return GetCaptureStatus() == 0; }, 30s)) << "the failed stream goes on";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("the failed stream ended %.2f s after the fault was in place\n", seconds);
  }

  // Streams with a fault that strikes after the start: the stream ends on
  // its own, with the session's error. False when it did not start.
  static bool ExpectFailureMidStream(const StreamSettings& settings, const std::string& what) {
    CaptureStderr();
    StreamResult started;
    {
      const Deadline deadline(what, 60s);
      started = StartStreaming(&settings);
      EXPECT_EQ(started, STREAM_RESULT_OK);
      if (started == STREAM_RESULT_OK) {
        EXPECT_EQ(GetCaptureStatus(), 1u) << "the fault came before the stream ran";
        ExpectStreamEnds();
      }
      // The stream failed before the stop: it did not finish cleanly.
      EXPECT_EQ(StopStreaming(), started == STREAM_RESULT_OK ? STREAM_RESULT_FAILED : STREAM_RESULT_OK);
    }
    const std::string errors = GetCapturedStderr();
    EXPECT_NE(errors.find(kCancelled), std::string::npos) << errors;
    return started == STREAM_RESULT_OK;
  }

  const ScopedControls controls_{"target_size=320x240"};
};

// Outputs that cannot be opened are refused by StartStreaming itself.
struct UnopenableCase {
  const char* name;
  std::string (*url)(const TempDir& dir);
};

void PrintTo(const UnopenableCase& c, std::ostream* out) { *out << c.name; }

const UnopenableCase kUnopenable[] = {
    {"RtmpWhereNothingListens",
     [](const TempDir&) { return "rtmp://127.0.0.1:" + std::to_string(UnusedLocalPort()) + "/live/stream"; }},
    {"FlvInAMissingFolder", [](const TempDir& dir) { return dir / "missing/stream.flv"; }},
    {"Mp4InAMissingFolder", [](const TempDir& dir) { return dir / "missing/stream.mp4"; }},
};

class UnopenableOutputTest : public OutputFaultTest, public testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenableOutputTest, GivesOutputNotOpened) {
  const LumenoString url = Utf16(GetParam().url(dir_));
  const StreamSettings settings = OwnProcessSettings(url.c_str());
  const Deadline deadline("StartStreaming", 60s);
  EXPECT_EQ(StartStreaming(&settings), STREAM_RESULT_OUTPUT_NOT_OPENED);
  EXPECT_EQ(GetCaptureStatus(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnopenableOutputTest, testing::ValuesIn(kUnopenable),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes that fail, in each container, through the library: a full device
// (FLV fails at its first frame; MP4 at its first fragment, 2 s in), and a
// small disk that is full before the start or fills while the stream runs.
// The stream ends as failed, the stop says so (5), the message names the
// cause and does not blame the audio, and what was written before the disk
// filled stays playable: an MP4 is cut back to its last complete fragment.
enum class Disk { FullDevice, FullBeforeTheStart, FillsWhileStreaming };

struct WriteFaultCase {
  const char* name;
  Disk disk;
  const char* file;
  int fillAfterMs;  // FillsWhileStreaming: how long the stream runs first
};

void PrintTo(const WriteFaultCase& c, std::ostream* out) { *out << c.name; }

const WriteFaultCase kWriteFaults[] = {
    {"FlvOnAFullDevice", Disk::FullDevice, "full.flv", 0},
    {"Mp4OnAFullDevice", Disk::FullDevice, "full.mp4", 0},
    {"Mp4OnAFullDisk", Disk::FullBeforeTheStart, "full.mp4", 0},
    // The disk fills 0.3 s before the stop: the last fragment and the
    // trailer find no room.
    {"Mp4FillingBeforeTheStop", Disk::FillsWhileStreaming, "fills.mp4", 3000},
    {"FlvFillingBeforeTheStop", Disk::FillsWhileStreaming, "fills.flv", 1000},
};

class WriteFaultTest : public OutputFaultTest, public testing::WithParamInterface<WriteFaultCase> {
 protected:
  // A case that the system cannot set up streamed nothing: there is no host
  // to check afterwards.
  void TearDown() override {
    if (!IsSkipped()) OutputFaultTest::TearDown();
  }
};

TEST_P(WriteFaultTest, FailsTheStreamAndItsStop) {
  const WriteFaultCase& c = GetParam();
  std::unique_ptr<SmallDisk> disk;
  std::string file = dir_ / c.file;
  if (c.disk == Disk::FullDevice) {
    std::error_code error;
    std::filesystem::create_symlink("/dev/full", file, error);
    if (error || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device to link to";
  } else {
    std::string why;
    disk = SmallDisk::Mount(2 << 20, &why);
    if (!disk && SmallDiskRequired()) FAIL() << why;
    if (!disk) GTEST_SKIP() << why;
    file = disk->File(c.file);
    if (c.disk == Disk::FullBeforeTheStart) {
      ASSERT_TRUE(disk->Fill());
    }
  }
  const LumenoString url = Utf16(file);
  StreamSettings settings = OwnProcessSettings(url.c_str());
  settings.framesPerSecond = 30;
  settings.captureAudio = 1;
  CaptureStderr();
  {
    const Deadline deadline(std::string("a stream into ") + c.name, 60s);
    EXPECT_EQ(StartStreaming(&settings), STREAM_RESULT_OK);
    if (c.disk == Disk::FillsWhileStreaming) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.fillAfterMs));
      EXPECT_TRUE(disk->Fill());
      std::this_thread::sleep_for(300ms);
    } else {
      ExpectStreamEnds();
    }
    EXPECT_EQ(StopStreaming(), STREAM_RESULT_FAILED);
  }
  const std::string errors = GetCapturedStderr();
  EXPECT_NE(errors.find(kCancelled), std::string::npos) << errors;
  EXPECT_NE(errors.find(", No space left on device\n"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("Audio capture feed failed!"), std::string::npos) << errors;
  if (c.disk == Disk::FillsWhileStreaming) {
    const ProbeResult probe = Probe(file);
    ASSERT_TRUE(probe.ok) << probe.error;
    ASSERT_NE(probe.First("video"), nullptr);
    EXPECT_GT(probe.First("video")->frames, 15) << "the picture from before the disk filled";
    // No fragment or tag in part, whose index or samples the disk cut.
    EXPECT_EQ(DecodeErrors(file), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, WriteFaultTest, testing::ValuesIn(kWriteFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The server goes away under a live stream: the stream ends with an error,
// and what reached the server before is a valid recording.
TEST_F(OutputFaultTest, ServerStoppedMidStreamEndsTheStream) {
  std::string why;
  std::unique_ptr<RtmpServer> server = RtmpServer::Start(&why);
  ASSERT_NE(server, nullptr) << why;
  const LumenoString url = Utf16(server->PublishUrl("midstream"));
  StreamSettings settings = OwnProcessSettings(url.c_str());
  settings.framesPerSecond = 30;
  settings.captureAudio = 1;

  CaptureStderr();
  {
    const Deadline deadline("a stream whose server stops", 60s);
    ASSERT_EQ(StartStreaming(&settings), STREAM_RESULT_OK);
    std::this_thread::sleep_for(1s);
    server->Stop();
    ExpectStreamEnds();
    EXPECT_EQ(StopStreaming(), STREAM_RESULT_FAILED) << "the stream failed before the stop";
  }
  const std::string errors = GetCapturedStderr();
  EXPECT_NE(errors.find(kCancelled), std::string::npos) << errors;

  const ProbeResult probe = Probe(server->RecordingPath("midstream").string());
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* video = probe.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_GT(video->frames, 0);
}

// The game exits while it is captured (reliability_exiting_target ends
// when its release file appears).
TEST_F(OutputFaultTest, TargetProcessExitEndsTheStream) {
  const std::string release = dir_ / "release-target";
  // Double quotes read the same to /bin/sh and to a Windows command line.
  std::unique_ptr<platform::ChildProcess> target =
      platform::ChildProcess::Start("\"" LUMENO_EXITING_TARGET "\" \"" + release + "\"", nullptr);
  ASSERT_NE(target, nullptr);
  const LumenoString url = Utf16(dir_ / "target-exits.flv");
  StreamSettings settings = OwnProcessSettings(url.c_str());
  settings.processId = target->ProcessId();

  CaptureStderr();
  {
    const Deadline deadline("a stream whose target exits", 60s);
    const StreamResult started = StartStreaming(&settings);
    EXPECT_EQ(started, STREAM_RESULT_OK);
    EXPECT_EQ(target->Wait(0), platform::WaitResult::TimedOut) << "the target ended before it was captured";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(static_cast<bool>(std::ofstream(release)));
    EXPECT_EQ(target->Wait(10000), platform::WaitResult::Signaled);
    ExpectStreamEnds();
    EXPECT_EQ(StopStreaming(), STREAM_RESULT_FAILED) << "the stream failed before the stop";
  }
  const std::string errors = GetCapturedStderr();
  EXPECT_NE(errors.find(kCancelled), std::string::npos) << errors;
  // Everything captured until then is in a file that plays.
  const ProbeResult probe = Probe(dir_ / "target-exits.flv");
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_NE(probe.First("video"), nullptr);
  EXPECT_GT(probe.First("video")->frames, 0);
}

// The audio capture fails at its first read, while the video is still
// waiting for its first frame: start-up reports the audio failure.
TEST_F(OutputFaultTest, AudioCaptureFailureFailsTheStart) {
  const ScopedControls controls("target_size=320x240;grab_timeouts=10;fail=ReadPacket:-8");
  const LumenoString url = Utf16(dir_ / "audio-fails.mp4");
  StreamSettings settings = OwnProcessSettings(url.c_str());
  settings.captureAudio = 1;
  const Deadline deadline("a start whose audio fails", 60s);
  EXPECT_EQ(StartStreaming(&settings), STREAM_RESULT_FAILED);
  EXPECT_EQ(GetCaptureStatus(), 0u);
}

// The audio capture fails for good after about 2 s of a stream (the feed
// reads every 10 ms, at its 200th read): the stream ends with an error, and
// the file holds the picture and the sound from before the fault.
TEST_F(OutputFaultTest, AudioCaptureFailingMidStreamEndsTheStream) {
  const ScopedControls controls("target_size=320x240;fail=ReadPacket:-8@200");
  const LumenoString url = Utf16(dir_ / "audio-fails-later.mp4");
  StreamSettings settings = OwnProcessSettings(url.c_str());
  settings.framesPerSecond = 30;
  settings.captureAudio = 1;
  ASSERT_TRUE(ExpectFailureMidStream(settings, "a stream whose audio fails"));

  const ProbeResult probe = Probe(dir_ / "audio-fails-later.mp4");
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* video = probe.First("video");
  const ProbeStream* audio = probe.First("audio");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_GT(video->frames, 30) << "about 2 s of picture at 30 fps";
  EXPECT_GT(audio->duration, 1.0) << "the sound until the fault";
}

// The video side fails for good about 2 s into a stream (its 60th call at
// 30 fps), after the start: the stream ends on its own with the session's
// error, and the file holds the picture from before the fault.
struct VideoFault {
  const char* name;
  const char* fail;  // the fail= control
};

void PrintTo(const VideoFault& c, std::ostream* out) { *out << c.name; }

const VideoFault kVideoFaults[] = {
    {"Grab", "GrabFrame:-8@60"},
    {"Encode", "EncodeFrame:-8@60"},
    {"BitstreamFetch", "GetBitstream:-8@60"},
};

class VideoFailingMidStreamTest : public OutputFaultTest, public testing::WithParamInterface<VideoFault> {};

TEST_P(VideoFailingMidStreamTest, EndsTheStreamAndKeepsAPlayableFile) {
  const ScopedControls controls(std::string("target_size=320x240;fail=") + GetParam().fail);
  const LumenoString url = Utf16(dir_ / "video-fails-later.mp4");
  StreamSettings settings = OwnProcessSettings(url.c_str());
  settings.framesPerSecond = 30;
  ASSERT_TRUE(ExpectFailureMidStream(settings, "a stream whose video fails"));

  const ProbeResult probe = Probe(dir_ / "video-fails-later.mp4");
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* video = probe.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_GT(video->frames, 30) << "about 2 s of picture at 30 fps";
}

INSTANTIATE_TEST_SUITE_P(VideoCalls, VideoFailingMidStreamTest, testing::ValuesIn(kVideoFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno::test
