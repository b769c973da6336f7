// The stream key of an RTMP URL is a secret: a host that streams with it,
// in any form of URL that FFmpeg accepts, also when the server goes away,
// is not there or names the key in its answer, finds it in nothing the
// process prints, FFmpeg's own log lines at their default level included.
// The host runs as a child process so that every byte it writes to
// standard output and standard error is collected.
#include <chrono>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "fixtures/ffprobe.h"
#include "fixtures/rtmp_server.h"
#include "platform/process.h"
#include "reliability/refusing_rtmp_server.h"
#include "reliability/reliability_support.h"

namespace lumeno::test {
namespace {

using namespace std::chrono_literals;

enum class Server { Streams, StopsMidStream, Absent, RefusesNamingTheKey };

struct KeyCase {
  const char* name;
  Server server;
  const char* url;      // PORT and KEY stand for the server's port and the key
  int hostMs;           // how long the host streams
  StreamResult started; // what its StartStreaming gives
  StreamResult stopped; // what its StopStreaming gives
  const char* shown;    // printed instead of the key (PORT replaced), if anything
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

constexpr char kUrl[] = "rtmp://127.0.0.1:PORT/live/KEY";

const KeyCase kKeyCases[] = {
    {"WholeStream", Server::Streams, kUrl, 1500, STREAM_RESULT_OK, STREAM_RESULT_OK, "/live/****'"},
    // The stream failed before the stop: it did not finish cleanly.
    {"ServerStopsMidStream", Server::StopsMidStream, kUrl, 4000, STREAM_RESULT_OK, STREAM_RESULT_FAILED,
     "/live/****'"},
    // The failed start answered for the stream; the stop finds none.
    {"NothingListens", Server::Absent, kUrl, 0, STREAM_RESULT_OUTPUT_NOT_OPENED, STREAM_RESULT_OK, nullptr},
    // FFmpeg streams these as it does "rtmp://".
    {"OneSlash", Server::Streams, "rtmp:/127.0.0.1:PORT/live/KEY", 300, STREAM_RESULT_OK, STREAM_RESULT_OK,
     "'rtmp:/127.0.0.1:PORT/live/****'"},
    {"NoSlash", Server::Streams, "rtmp:127.0.0.1:PORT/live/KEY", 300, STREAM_RESULT_OK, STREAM_RESULT_OK,
     "'rtmp:127.0.0.1:PORT/live/****'"},
    // FFmpeg takes all of it for the host name, and says it cannot find it.
    {"Backslashes", Server::Absent, "rtmp://127.0.0.1\\live\\KEY", 0, STREAM_RESULT_OUTPUT_NOT_OPENED,
     STREAM_RESULT_OK, "127.0.0.1\\live\\****"},
    // FFmpeg prints what the server said.
    {"ServerNamesTheKey", Server::RefusesNamingTheKey, kUrl, 0, STREAM_RESULT_OUTPUT_NOT_OPENED, STREAM_RESULT_OK,
     "Server error: Stream **** is already publishing\n"},
};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string NewKey() {
  std::random_device random;
  return "key" + std::to_string(random()) + "x" + std::to_string(random());
}

class StreamKeyTest : public testing::TestWithParam<KeyCase> {
 protected:
  std::string ReadOutput() const { return ReadWhole(outputPath_); }

  static std::string ReadWhole(const std::string& path) {
    std::string text;
    // In text mode: what the host printed as text ends its lines in "\r\n"
    // on Windows, and reads back as "\n".
    if (FILE* file = std::fopen(path.c_str(), "r")) {
      char buffer[4096];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
      std::fclose(file);
    }
    return text;
  }

  const ScopedControls controls_{"target_size=320x240"};
  const TempDir dir_;
  const std::string outputPath_ = dir_ / "host-output.txt";
};

TEST_P(StreamKeyTest, KeyIsPrintedNowhere) {
  const KeyCase& c = GetParam();
  const std::string key = NewKey();
  std::unique_ptr<RtmpServer> server;
  std::unique_ptr<RefusingRtmpServer> refusing;
  int port = 0;
  if (c.server == Server::Absent) {
    port = UnusedLocalPort();
  } else if (c.server == Server::RefusesNamingTheKey) {
    refusing = std::make_unique<RefusingRtmpServer>("Stream " + key + " is already publishing");
    port = refusing->Port();
    ASSERT_NE(port, 0);
  } else {
    std::string why;
    server = RtmpServer::Start(&why);
    ASSERT_NE(server, nullptr) << why;
    port = server->Port();
  }
  const std::string url = Replace(Replace(c.url, "PORT", std::to_string(port)), "KEY", key);

  std::unique_ptr<platform::RedirectFile> output = platform::RedirectFile::OpenForAppend(outputPath_);
  ASSERT_NE(output, nullptr);
  // Double quotes read the same to /bin/sh and to a Windows command line.
  std::unique_ptr<platform::ChildProcess> host = platform::ChildProcess::Start(
      "\"" LUMENO_STREAM_HOST "\" \"" + url + "\" " + std::to_string(c.hostMs) + " audio", output.get());
  ASSERT_NE(host, nullptr);

  const std::string startedLine = "host: started " + std::to_string(c.started) + "\n";
  if (c.server == Server::StopsMidStream) {
    ASSERT_TRUE(WaitUntil([&] { return ReadOutput().find("host: started ") != std::string::npos; }, 60s))
        << ReadOutput();
    std::this_thread::sleep_for(500ms);
    server->Stop();
  }
  ASSERT_EQ(host->Wait(120000), platform::WaitResult::Signaled) << "the host hangs";
  int exitCode = -1;
  EXPECT_TRUE(host->ExitCode(&exitCode));
  const std::string printed = ReadOutput();
  EXPECT_EQ(exitCode, c.stopped == STREAM_RESULT_OK ? 0 : 1) << printed;
  EXPECT_NE(printed.find(startedLine), std::string::npos) << printed;
  EXPECT_NE(printed.find("host: stopped " + std::to_string(c.stopped) + "\n"), std::string::npos) << printed;

  EXPECT_EQ(printed.find(key), std::string::npos) << "the stream key was printed:\n" << printed;
  // What was printed in its place: FFmpeg's description of the output, or
  // its message about the host or the server, with the key masked.
  if (c.shown) {
    EXPECT_NE(printed.find(Replace(c.shown, "PORT", std::to_string(port))), std::string::npos) << printed;
  }
  if (refusing) {
    EXPECT_TRUE(refusing->Refused());
  }
  if (server) {
    // The key did reach the server: the recording carries its name.
    server->Stop();
    const ProbeResult probe = Probe(server->RecordingPath(key).string());
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_NE(probe.First("video"), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, StreamKeyTest, testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno::test
