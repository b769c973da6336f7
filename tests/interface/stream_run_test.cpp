// Whole runs through liblumeno.so: what a host's stream really produces.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "fixtures/ffprobe.h"
#include "interface/lumeno.h"
#include "interface/scoped_controls.h"
#include "interface/start_output.h"
#include "platform/process.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

// A run of about two seconds with system audio into an MP4 file: the file
// holds a video and an audio stream, and each covers the run.
TEST(StreamRun, Mp4HoldsVideoAndAudioCoveringTheRun) {
  ScopedControls controls("target_size=320x240");
  TempDir dir;
  const LumenoString url = PathText(dir / "run.mp4");
  StreamSettings settings = {};
  settings.processId = platform::CurrentProcessId();
  settings.framesPerSecond = 30;
  settings.bitrateKbps = 1000;
  settings.captureAudio = 1;
  settings.url = url.c_str();

  ASSERT_EQ(StartStreaming(&settings), STREAM_RESULT_OK);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(GetCaptureStatus(), 1u);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto stopping = std::chrono::steady_clock::now();
  ASSERT_EQ(StopStreaming(), STREAM_RESULT_OK);
  EXPECT_EQ(GetCaptureStatus(), 0u);
  const double runSeconds = std::chrono::duration<double>(stopping - started).count();

  const ProbeResult probe = Probe(dir / "run.mp4");
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* video = probe.First("video");
  const ProbeStream* audio = probe.First("audio");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(video->codecName, "h264");
  EXPECT_EQ(audio->codecName, "aac");
  EXPECT_NEAR(video->duration, runSeconds, 0.3);
  EXPECT_NEAR(audio->duration, runSeconds, 0.3);
  bool decoded = false;
  EXPECT_EQ(DecodeErrors(dir / "run.mp4", &decoded), "");
  EXPECT_TRUE(decoded);
}

// Nothing listens on the port: the output cannot be opened, the host hears
// so at once, and the stream key is printed nowhere.
TEST(StreamRun, RtmpToAPortWhereNothingListensGives12) {
  ScopedControls controls("target_size=320x240");
  const LumenoString url = LUMENO_TEXT("rtmp://127.0.0.1:1/live/key-that-stays-secret");
  StreamSettings settings = {};
  settings.processId = platform::CurrentProcessId();
  settings.url = url.c_str();

  const StartOutput output = StartCapturingOutput(&settings);
  const StreamResult result = output.result;
  const std::string printed = output.err + output.out;
  EXPECT_EQ(result, STREAM_RESULT_OUTPUT_NOT_OPENED) << printed;
  EXPECT_EQ(GetCaptureStatus(), 0u);
  EXPECT_EQ(printed.find("key-that-stays-secret"), std::string::npos) << printed;
  EXPECT_EQ(StopStreaming(), STREAM_RESULT_OK);
}

}  // namespace
}  // namespace lumeno::test
