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
#include <sstream>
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

  platform::SetEnvironment("SOFTVEXO_CONTROLS", nullptr);
  // Everything wrong with one stream's recording, or empty. The daemon, the
  // tone's player, the X server and a sanitizer build share two cores in
  // CI, where the sound once came out starved (the tone at 0.09 among
  // clicks of 0.54, in the thread-sanitizer build); so a failed stream is
  // made once more, and the first one's findings are printed.
  auto stream = [&](const std::string& name) -> std::string {
    std::string error;
    std::unique_ptr<RtmpServer> rtmp = RtmpServer::Start(&error);
    if (!rtmp) return "nginx-rtmp: " + error;
    platform::SetEnvironment("DISPLAY", xserver.display().c_str());
    const std::string url = rtmp->PublishUrl(name);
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
    if (started != STREAM_RESULT_OK || stopped != STREAM_RESULT_OK)
      return "StartStreaming " + std::to_string(started) + ", StopStreaming " + std::to_string(stopped) + ": " +
             printed.substr(0, 4000);
    rtmp->Stop();  // the recording is complete then
    const std::string recording = rtmp->RecordingPath(name).string();
    const ProbeResult probe = Probe(recording);
    if (!probe.ok) return "ffprobe: " + probe.error + " " + printed.substr(0, 4000);
    const ProbeStream* video = probe.First("video");
    if (!video) return "no video";
    std::ostringstream problems;
    if (video->width != kWidth || video->height != kHeight)
      problems << "video " << video->width << "x" << video->height << "; ";
    if (probe.Count("audio") != 1) return problems.str() + std::to_string(probe.Count("audio")) + " audio tracks";
    const ::testing::AssertionResult colours = HoldsTheClientsQuadrants(recording, kWidth, kHeight);
    if (!colours) problems << colours.message() << "; ";
    const DecodedAudio audio = DecodeAudio(recording);
    if (!audio.ok) return problems.str() + audio.error;
    const size_t first = size_t(audio.sampleRate) / 10;
    const ::testing::AssertionResult tone =
        HoldsTheServersTone(audio, PulseServer::kSystemToneHz, PulseServer::kMicrophoneToneHz, first);
    if (!tone) problems << tone.message() << "; ";
    return problems.str();
  };
  std::string problems = stream("road");
  if (!problems.empty()) {
    std::printf("the first stream: %s\nstreaming once more\n", problems.c_str());
    problems = stream("road2");
  }
  EXPECT_EQ(problems, "");
}

}  // namespace
}  // namespace lumeno::test
