// Streaming to a real RTMP server: what the server records, what a lost
// server does to the producer, and that the stream key is never printed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "fixtures/ffprobe.h"
#include "fixtures/rtmp_server.h"
#include "output/es_encoder.h"
#include "output/ffrtmp.h"
#include "output/output_test_support.h"

namespace lumeno::test {
namespace {

// The server writes what it has received after our side has closed; stopping
// it at once could cut the recording short. Waits until the file has not
// grown for half a second (at most ten seconds).
void WaitForRecordingToSettle(const std::filesystem::path& recording) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(recording, error);
  auto stableSince = Clock::now();
  while (Clock::now() < deadline && Clock::now() - stableSince < std::chrono::milliseconds(500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uintmax_t now = std::filesystem::file_size(recording, error);
    if (now != size) {
      size = now;
      stableSince = Clock::now();
    }
  }
}

class RtmpStream : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server = RtmpServer::Start(&error);
    ASSERT_TRUE(server) << error;
    units = EncodeAccessUnits(AV_CODEC_ID_H264, 60);
    ASSERT_EQ(units.size(), 60u);
  }

  std::unique_ptr<RtmpServer> server;
  std::vector<AccessUnit> units;
  LogCapture log;
};

TEST_F(RtmpStream, ServerRecordsEveryFrame) {
  FFrtmp output;
  ASSERT_EQ(output.FFInitFfrtmp(UrlField(server->PublishUrl("game")).data(), log.Stream()), 0) << log.Text();
  ASSERT_EQ(output.FFStartOutput(), 0);
  EXPECT_EQ(PutFrames(output, units), 0);
  EXPECT_EQ(output.FFStopStreaming(), 0) << log.Text();
  WaitForRecordingToSettle(server->RecordingPath("game"));
  server->Stop();

  const std::string recording = server->RecordingPath("game").string();
  const ProbeResult probe = Probe(recording);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text() << server->ErrorLog();
  EXPECT_EQ(probe.formatName, "flv");
  ASSERT_EQ(probe.streams.size(), 1u);
  EXPECT_EQ(probe.streams[0].codecName, "h264");
  EXPECT_EQ(probe.streams[0].width, 320);
  EXPECT_EQ(probe.streams[0].frames, 60);
  EXPECT_EQ(DecodeErrors(recording), "");
  EXPECT_EQ(log.Text(), "");
}

// The server goes away mid-stream: the write fails, the output stops, the
// producer is told so (-17) instead of filling the buffer and waiting, and
// the stop reports a stream that did not finish.
TEST_F(RtmpStream, LostServerStopsTheProducer) {
  FFrtmp output;
  ASSERT_EQ(output.FFInitFfrtmp(UrlField(server->PublishUrl("game")).data(), log.Stream()), 0) << log.Text();
  ASSERT_EQ(output.FFStartOutput(), 0);
  ASSERT_EQ(PutFrames(output, units), 0);
  server->Stop();

  int32_t status = 0;
  ExpectToReturn([&] {
    int64_t frame = static_cast<int64_t>(units.size());
    WaitFor([&] {
      const AccessUnit& unit = units[frame % units.size()];
      status = output.FFputBsData(unit.data(), unit.size(), FrameTime90k(frame), FrameTime90k(frame));
      ++frame;
      return status != 0;
    });
  });
  EXPECT_EQ(status, -17);
  int32_t stopped = 0;
  ExpectToReturn([&] { stopped = output.FFStopStreaming(); });
  EXPECT_EQ(stopped, -17) << "what the server got is no finished stream";
  // The message names the cause: "Error muxing packet, Broken pipe" or the like.
  const std::string text = log.Text();
  const size_t at = text.find("Error muxing packet, ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text[at + 21], '\n') << text;
}

// Neither our messages nor FFmpeg's own lines (at its default level) show
// the stream key; the URL that FFmpeg prints is the masked one.
TEST_F(RtmpStream, StreamKeyIsNeverPrinted) {
  const std::string key = "k3y-S3cr3t-0123456789";
  FfmpegLogCapture ffmpegLog;
  {
    FFrtmp output;
    ASSERT_EQ(output.FFInitFfrtmp(UrlField(server->PublishUrl(key)).data(), log.Stream()), 0) << log.Text();
    ASSERT_EQ(output.FFStartOutput(), 0);
    EXPECT_EQ(PutFrames(output, units), 0);
    (void)output.FFStopStreaming();  // the recording is judged below
  }
  {
    FFrtmp refused;
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(UnusedLocalPort()) + "/live/" + key;
    EXPECT_EQ(refused.FFInitFfrtmp(UrlField(url).data(), log.Stream()), -20001);
  }
  server->Stop();
  ASSERT_TRUE(std::filesystem::exists(server->RecordingPath(key)));  // the key did reach the server

  const std::string ours = log.Text();
  const std::string theirs = ffmpegLog.Text();
  EXPECT_EQ(ours.find(key), std::string::npos) << ours;
  EXPECT_EQ(theirs.find(key), std::string::npos) << theirs;
  EXPECT_NE(theirs.find("/live/****'"), std::string::npos) << theirs;
}

}  // namespace
}  // namespace lumeno::test
