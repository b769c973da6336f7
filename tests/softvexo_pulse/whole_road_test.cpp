// The whole road with real sources: a host streams an X client's window
// (the test client on a test Xvfb) with the system audio of a test
// PulseAudio server through StartStreaming to nginx-rtmp; the recording
// holds the client's colours and the tone that plays into the default sink.
// The sources are chosen as a host's machine would have them chosen: by
// DISPLAY and PULSE_SERVER alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ffprobe.h"
#include "fixtures/pulse_server.h"
#include "fixtures/rtmp_server.h"
#include "fixtures/tone_analysis.h"
#include "fixtures/x11_server.h"
#include "fixtures/x11_test_colours.h"
#include "interface/lumeno.h"
#include "platform/environment.h"
#include "server_sound.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

using namespace x11colours;

constexpr int kWidth = 640, kHeight = 480;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The first decoded frame of `path` as RGB24 rows of kWidth pixels.
std::vector<uint8_t> FirstFrameRgb(const std::string& path) {
  const std::string command = "ffmpeg -v error -i " + Quote(path) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  const size_t got = std::fread(pixels.data(), 1, pixels.size(), pipe);
  pclose(pipe);
  if (got != pixels.size()) return {};
  return pixels;
}

// Within the encoder's loss of a flat area.
::testing::AssertionResult Near(const std::vector<uint8_t>& rgb, int x, int y, uint32_t colour) {
  const uint8_t* p = rgb.data() + (size_t(y) * kWidth + x) * 3;
  const int want[3] = {Red(colour), Green(colour), Blue(colour)};
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - want[i]) > 12)
      return ::testing::AssertionFailure() << "(" << x << "," << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
                                           << int(p[2]) << "; wanted " << want[0] << "," << want[1] << "," << want[2];
  return ::testing::AssertionSuccess();
}

TEST(WholeRoad, AnXClientsWindowAndTheSystemAudioReachAnRtmpServer) {
  XvfbServer xserver;
  LUMENO_START_XVFB(xserver, kWidth, kHeight);
  std::string why;
  std::unique_ptr<PulseServer> pulse = PulseServer::Start(&why);
  if (!pulse) {
    if (PulseServer::Required()) FAIL() << "cannot start PulseAudio: " << why;
    GTEST_SKIP() << "cannot start PulseAudio: " << why;
  }
  X11Client client;
  ASSERT_TRUE(client.Start(xserver.display(), {X11TestClientPath(), "--fullscreen"}, true, &why)) << why;
  std::unique_ptr<RtmpServer> rtmp = RtmpServer::Start(&why);
  ASSERT_NE(rtmp, nullptr) << why;

  platform::SetEnvironment("SOFTVEXO_CONTROLS", nullptr);
  platform::SetEnvironment("DISPLAY", xserver.display().c_str());
  const std::string url = rtmp->PublishUrl("road");
  const LumenoString url16(url.begin(), url.end());
  StreamSettings settings = {};
  settings.processId = client.pid();
  settings.framesPerSecond = 30;
  settings.captureAudio = 1;
  settings.url = url16.c_str();
  ::testing::internal::CaptureStderr();
  const StreamResult started = StartStreaming(&settings);
  if (started == STREAM_RESULT_OK) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const StreamResult stopped = StopStreaming();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  platform::SetEnvironment("DISPLAY", nullptr);
  ASSERT_EQ(started, STREAM_RESULT_OK) << printed.substr(0, 4000);
  EXPECT_EQ(stopped, STREAM_RESULT_OK) << printed.substr(0, 4000);
  rtmp->Stop();

  const std::string recording = rtmp->RecordingPath("road").string();
  const ProbeResult probe = Probe(recording);
  ASSERT_TRUE(probe.ok) << probe.error << printed.substr(0, 4000);
  const ProbeStream* video = probe.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->width, kWidth);
  EXPECT_EQ(video->height, kHeight);
  ASSERT_EQ(probe.Count("audio"), 1);

  const std::vector<uint8_t> rgb = FirstFrameRgb(recording);
  ASSERT_FALSE(rgb.empty());
  EXPECT_TRUE(Near(rgb, kWidth / 4, kHeight / 4, kTopLeft));
  EXPECT_TRUE(Near(rgb, 3 * kWidth / 4, kHeight / 4, kTopRight));
  EXPECT_TRUE(Near(rgb, kWidth / 4, 3 * kHeight / 4, kBottomLeft));
  EXPECT_TRUE(Near(rgb, 3 * kWidth / 4, 3 * kHeight / 4, kBottomRight));

  const DecodedAudio audio = DecodeAudio(recording);
  ASSERT_TRUE(audio.ok) << audio.error;
  const size_t first = size_t(audio.sampleRate) / 10;
  EXPECT_TRUE(HoldsTheServersTone(audio, PulseServer::kSystemToneHz, PulseServer::kMicrophoneToneHz, first));
}

}  // namespace
}  // namespace lumeno::test
