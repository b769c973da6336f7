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
#include "fixtures/x11_recording.h"
#include "interface/lumeno.h"
#include "platform/environment.h"
#include "server_sound.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {


constexpr int kWidth = 640, kHeight = 480;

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

  EXPECT_TRUE(HoldsTheClientsQuadrants(recording, kWidth, kHeight));

  const DecodedAudio audio = DecodeAudio(recording);
  ASSERT_TRUE(audio.ok) << audio.error;
  const size_t first = size_t(audio.sampleRate) / 10;
  EXPECT_TRUE(HoldsTheServersTone(audio, PulseServer::kSystemToneHz, PulseServer::kMicrophoneToneHz, first));
}

}  // namespace
}  // namespace lumeno::test
