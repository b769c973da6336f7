// Servers that stop answering: one that takes the connection and never
// speaks, and one that stops reading in the middle of a stream. Neither may
// keep a host's StopStreaming (or a waiting StartStreaming) from returning,
// and the host can stream again afterwards.
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "fixtures/host_shell.h"
#include "fixtures/rtmp_server.h"
#include "reliability/reliability_support.h"
#include "reliability/silent_listener.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

using namespace std::chrono_literals;

using StalledServerTest = CleanHostTest;

// The connection never gets past the RTMP handshake, so StartStreaming
// waits; a stop from another thread ends both calls.
TEST_F(StalledServerTest, StopEndsAStartThatWaitsForASilentServer) {
  const ScopedControls controls("target_size=320x240");
  const SilentListener listener;
  ASSERT_NE(listener.Port(), 0);
  const LumenoString url = Utf16("rtmp://127.0.0.1:" + std::to_string(listener.Port()) + "/live/stream");
  const StreamSettings settings = OwnProcessSettings(url.c_str());

  const Deadline deadline("a run that waits for a silent server", 30s);
  std::atomic<bool> returned{false};
  std::future<StreamResult> start = std::async(std::launch::async, [&] {
    const StreamResult result = StartStreaming(&settings);
    returned = true;
    return result;
  });
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(returned.load()) << "the silent server was not waited for";
  while (!returned.load()) {
    // 5 for a stop that lands in the run: its stream wrote nothing.
    const StreamResult stopped = StopStreaming();
    EXPECT_TRUE(stopped == STREAM_RESULT_OK || stopped == STREAM_RESULT_FAILED) << stopped;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(start.get(), STREAM_RESULT_OK);
  EXPECT_EQ(GetCaptureStatus(), 0u);
}

// The server stops reading (its process is suspended) while a stream at a
// high bit rate goes on, until every buffer on the way is full and writes
// block. StopStreaming still ends the stream, and reports that the stream
// did not finish: the server holds only a part of it.
TEST_F(StalledServerTest, StopEndsAStreamWhoseServerStoppedReading) {
  const ScopedControls controls("target_size=1280x720");
  std::string why;
  std::unique_ptr<RtmpServer> server = RtmpServer::Start(&why);
  ASSERT_NE(server, nullptr) << why;
  int pid = 0;
  std::ifstream(server->Folder() / "nginx.pid") >> pid;
  ASSERT_GT(pid, 0);
  const LumenoString url = Utf16(server->PublishUrl("stalled"));
  StreamSettings settings = OwnProcessSettings(url.c_str());
  settings.framesPerSecond = 60;
  settings.bitrateKbps = 240000;

  const Deadline deadline("a stream whose server stopped reading", 60s);
  ASSERT_EQ(StartStreaming(&settings), STREAM_RESULT_OK);
  std::this_thread::sleep_for(500ms);
  // nginx is a program of the host (under Wine too), suspended by its shell.
  int status = -1;
  HostShell("kill -STOP " + std::to_string(pid), &status);
  ASSERT_EQ(status, 0);
  // Long enough for the socket buffers to fill at this rate.
  std::this_thread::sleep_for(4s);
  const auto stopping = std::chrono::steady_clock::now();
  const StreamResult stopped = StopStreaming();
  std::printf("StopStreaming returned after %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count());
  HostShell("kill -CONT " + std::to_string(pid), &status);
  EXPECT_EQ(stopped, STREAM_RESULT_FAILED);
  EXPECT_EQ(GetCaptureStatus(), 0u);
}

}  // namespace
}  // namespace lumeno::test
