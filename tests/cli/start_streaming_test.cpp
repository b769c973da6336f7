// A process chosen by name through the library's own entry point.
#include <string>

#include "interface/lumeno.h"
#include "session/session_harness.h"
#include "session/video_probe.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

class StartStreamingByNameTest : public ::testing::Test {
 protected:
  void SetUp() override { SetControls("target_size=320x240"); }
  void TearDown() override {
    StopStreaming();
    SetControls("");
  }

  StreamResult Start() {
    name16_ = Utf16(targets_.name());
    url16_ = Utf16(url_);
    StreamSettings settings = {};
    settings.processName = name16_.c_str();
    settings.url = url16_.c_str();
    return StartStreaming(&settings);
  }

  static std::string UniqueName() {
    return "lumenoByName" + std::to_string(platform::CurrentProcessId()) +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  TempDir dir_;
  NamedProcesses targets_{dir_, UniqueName()};
  std::string url_ = dir_ / "stream.flv";
  LumenoString name16_;
  LumenoString url16_;
};

TEST_F(StartStreamingByNameTest, UniqueProcessStreams) {
  targets_.Start();
  ASSERT_EQ(Start(), STREAM_RESULT_OK);
  EXPECT_EQ(GetCaptureStatus(), 1u);
  EXPECT_EQ(StopStreaming(), STREAM_RESULT_OK);
  EXPECT_EQ(GetCaptureStatus(), 0u);
  const VideoProbe probe = ProbeVideo(url_);
  EXPECT_EQ(probe.codec, "h264");
  EXPECT_GT(probe.frames, 0);
}

TEST_F(StartStreamingByNameTest, MissingProcessGivesResult6) {
  EXPECT_EQ(Start(), 6u);
  EXPECT_EQ(GetCaptureStatus(), 0u);
}

TEST_F(StartStreamingByNameTest, TwoProcessesOfTheNameGiveResult6) {
  targets_.Start();
  targets_.Start();
  EXPECT_EQ(Start(), 6u);
  EXPECT_EQ(GetCaptureStatus(), 0u);
}

}  // namespace
}  // namespace lumeno::test
