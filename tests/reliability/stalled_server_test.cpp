// Waits that a stop must cut short, and servers that stop answering: one
// that takes the connection and never speaks, one that stops reading in the
// middle of a stream, and one that announces a message it never sends. None
// may hold a host's StopStreaming (or a waiting StartStreaming) past a
// second, a connect has a limit of its own, a server that takes nothing for
// its limit fails the stream, and the host can stream again afterwards.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/process.h"
#include "reliability/reliability_support.h"
#include "reliability/silent_listener.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A stop ends the run within 1 s; the bound leaves room for the
// thread-sanitizer build on two loaded cores.
constexpr auto kStopBound = 1500ms;
// Bytes of the stream a stalling server reads first: past the header.
constexpr uint64_t kBytesBeforeStall = 65536;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

std::string RtmpUrl(const char* scheme, int port) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/live/stream";
}

enum class Server { kNone, kSilent, kReading, kStopsReading, kAnnouncesLargeMessage };

struct StopCase {
  const char* name;
  const char* controls;
  Server server;
  const char* scheme;  // of the server's URL; none: an MP4 file
  bool startReturns;   // StartStreaming returns before the stop
  StreamResult stopped;  // what StopStreaming returns
  uint32_t bitrateKbps = 0;  // 0: the default
};

void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }

// The server of a row, and the URL that reaches it.
struct RowServer {
  std::unique_ptr<SilentListener> silent;
  std::unique_ptr<StallingRtmpServer> rtmp;
  std::string url;

  RowServer(const StopCase& row, const TempDir& dir) {
    switch (row.server) {
      case Server::kNone:
        url = dir / "stopped.mp4";
        return;
      case Server::kSilent:
        silent = std::make_unique<SilentListener>();
        url = RtmpUrl(row.scheme, silent->Port());
        return;
      case Server::kReading:
        rtmp = std::make_unique<StallingRtmpServer>(StallingRtmpServer::Stall::kStopsReading, UINT64_MAX);
        break;
      case Server::kStopsReading:
        rtmp = std::make_unique<StallingRtmpServer>(StallingRtmpServer::Stall::kStopsReading, kBytesBeforeStall);
        break;
      case Server::kAnnouncesLargeMessage:
        rtmp = std::make_unique<StallingRtmpServer>(StallingRtmpServer::Stall::kAnnouncesLargeMessage,
                                                    kBytesBeforeStall);
        break;
    }
    url = RtmpUrl(row.scheme, rtmp->Port());
  }
  bool Listening() const { return url.find(":0/") == std::string::npos; }
  bool Stalls(const StopCase& row) const {
    return row.server == Server::kStopsReading || row.server == Server::kAnnouncesLargeMessage;
  }
};

class StopBoundTest : public CleanHostTest, public testing::WithParamInterface<StopCase> {};

// The run is brought into the row's state, then StopStreaming (from another
// thread while StartStreaming still waits) must end both calls in time.
TEST_P(StopBoundTest, StopEndsTheRunWithinASecond) {
  const StopCase& row = GetParam();
  const ScopedControls controls(row.controls);
  const RowServer server(row, dir_);
  ASSERT_TRUE(server.Listening());
  const LumenoString url = Utf16(server.url);
  StreamSettings settings = OwnProcessSettings(url.c_str());
  settings.bitrateKbps = row.bitrateKbps;

  const Deadline deadline(std::string("the run of ") + row.name, 60s);
  std::atomic<bool> returned{false};
  std::future<StreamResult> start = std::async(std::launch::async, [&] {
    const StreamResult result = StartStreaming(&settings);
    returned = true;
    return result;
  });
  if (row.startReturns) {
    ASSERT_EQ(start.get(), STREAM_RESULT_OK);
    if (server.Stalls(row)) {
      ASSERT_TRUE(WaitUntil([&] { return server.rtmp->Stalled(); }, 20s)) << "the server never stalled";
      // Long enough for the client's own send buffer to fill as well.
      std::this_thread::sleep_for(700ms);
    }
  }
  std::this_thread::sleep_for(300ms);
  if (!row.startReturns) {
    EXPECT_FALSE(returned.load()) << "the start did not wait";
  }
  EXPECT_EQ(GetCaptureStatus(), row.startReturns ? 1u : 0u);

  const auto stopping = Clock::now();
  const StreamResult stopped = StopStreaming();

  const StreamResult started = row.startReturns ? StreamResult(STREAM_RESULT_OK) : start.get();
  const auto took = Clock::now() - stopping;
  std::printf("%s: the run ended %.3f s after the stop\n", row.name, Seconds(took));
  EXPECT_LT(took, kStopBound);
  EXPECT_EQ(stopped, row.stopped);
  if (!row.startReturns) {
    EXPECT_NE(started, STREAM_RESULT_OK);
  }
  EXPECT_EQ(GetCaptureStatus(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    States, StopBoundTest,
    testing::Values(
        // No frame comes: the grab waits for the first one.
        StopCase{"GrabWaitsForTheFirstFrame", "target_size=320x240;render_fps=0", Server::kNone, nullptr, false,
                 STREAM_RESULT_OK},
        StopCase{"ConnectsToASilentServer", "target_size=320x240", Server::kSilent, "rtmp", false, STREAM_RESULT_OK},
        StopCase{"ConnectsOverHttpToAPlainListener", "target_size=320x240", Server::kSilent, "rtmpt", false,
                 STREAM_RESULT_OK},
        StopCase{"ConnectsOverTlsToAPlainListener", "target_size=320x240", Server::kSilent, "rtmps", false,
                 STREAM_RESULT_OK},
        // The encoder returns none of its frames: the drain gives them up.
        StopCase{"EncoderReturnsNothing", "target_size=320x240;fail=GetBitstream:-10", Server::kNone, nullptr, true,
                 STREAM_RESULT_FAILED},
        // A healthy server gets the rest of the stream and its end.
        StopCase{"StreamsToAReadingServer", "target_size=320x240", Server::kReading, "rtmp", true, STREAM_RESULT_OK},
        // A stalled server holds what it got: the stream did not finish.
        StopCase{"ServerStoppedReading", "target_size=320x240", Server::kStopsReading, "rtmp", true,
                 STREAM_RESULT_FAILED, 20000},
        StopCase{"ServerAnnouncedALargeMessage", "target_size=320x240", Server::kAnnouncesLargeMessage, "rtmp", true,
                 STREAM_RESULT_FAILED}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

using StalledServerTest = CleanHostTest;

// A server that never answers the connect: the start gives up on its own
// after the connect's 10 s, as "output not opened", and says why without the
// key. The host runs as a child process so that what it prints is seen.
TEST_F(StalledServerTest, ConnectToASilentServerTimesOut) {
  const SilentListener listener;
  ASSERT_NE(listener.Port(), 0);
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(listener.Port()) + "/live/";
  const std::string outputPath = dir_ / "host-output.txt";
  std::unique_ptr<platform::RedirectFile> output = platform::RedirectFile::OpenForAppend(outputPath);
  ASSERT_NE(output, nullptr);

  const auto starting = Clock::now();
  // Double quotes read the same to /bin/sh and to a Windows command line.
  std::unique_ptr<platform::ChildProcess> host =
      platform::ChildProcess::Start("\"" LUMENO_STREAM_HOST "\" \"" + url + "SECRETKEY\" 0", output.get());
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->Wait(40000), platform::WaitResult::Signaled) << "the start against a silent server hangs";
  const auto took = Clock::now() - starting;
  std::printf("the start gave up after %.2f s\n", Seconds(took));
  EXPECT_GT(took, 9s);
  EXPECT_LT(took, 25s);

  std::ifstream in(outputPath);
  const std::string printed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(printed.find("host: started 12\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Connecting to " + url + "**** timed out after 10 s"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("SECRETKEY"), std::string::npos) << printed;
}

// A server that announces a message and sends none of it takes nothing
// more: after 10 s the stream fails by itself, the capture ends, and the
// stop reports a stream that did not finish.
TEST_F(StalledServerTest, ServerThatTakesNothingFailsTheStream) {
  const ScopedControls controls("target_size=320x240");
  const StallingRtmpServer server(StallingRtmpServer::Stall::kAnnouncesLargeMessage, kBytesBeforeStall);
  ASSERT_NE(server.Port(), 0);
  const LumenoString url = Utf16(RtmpUrl("rtmp", server.Port()));
  const StreamSettings settings = OwnProcessSettings(url.c_str());

  const Deadline deadline("a stream to a server that takes nothing", 60s);
  ASSERT_EQ(StartStreaming(&settings), STREAM_RESULT_OK);
  ASSERT_TRUE(WaitUntil([&] { return server.Stalled(); }, 20s));
  const auto stalled = Clock::now();
  EXPECT_TRUE(WaitUntil([] { return GetCaptureStatus() == 0; }, 25s)) << "the stream went on without its server";
  std::printf("the stream failed %.2f s after the stall\n", Seconds(Clock::now() - stalled));
  EXPECT_GT(Clock::now() - stalled, 9s);
  EXPECT_EQ(StopStreaming(), STREAM_RESULT_FAILED);
}

}  // namespace
}  // namespace lumeno::test
