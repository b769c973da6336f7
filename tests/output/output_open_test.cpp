// FFInitFfrtmp: the container each URL gets, and why opening fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "fixtures/ffprobe.h"
#include "fixtures/rtmp_server.h"
#include "output/es_encoder.h"
#include "output/error_text.h"
#include "output/ffrtmp.h"
#include "output/output_test_support.h"

namespace lumeno::test {
namespace {

constexpr char kMp4Format[] = "mov,mp4,m4a,3gp,3g2,mj2";

struct ContainerCase {
  const char* name;
  const char* file;  // null: publish to the RTMP server
  const char* formatName;
};

class ContainerChoice : public OutputCaseTest<ContainerCase> {};

// Only a name ending in ".mp4", exactly, gives MP4; RTMP and every other
// file name give FLV.
TEST_P(ContainerChoice, FollowsTheUrlEnding) {
  const ContainerCase& c = GetParam();
  const CaseTarget target = TargetFor(folder, c.file, "container");
  ASSERT_TRUE(c.file || target.server) << target.error;
  const auto units = EncodeAccessUnits(AV_CODEC_ID_H264, 30);
  ASSERT_EQ(units.size(), 30u);
  {
    FFrtmp output;
    ASSERT_EQ(output.FFInitFfrtmp(UrlField(target.url).data(), log.Stream()), 0) << log.Text();
    ASSERT_EQ(output.FFStartOutput(), 0);
    EXPECT_EQ(PutFrames(output, units), 0);
    (void)output.FFStopStreaming();  // the probe below judges what it wrote
  }
  if (target.server) target.server->Stop();  // the recording is complete once nginx has ended

  const ProbeResult probe = Probe(target.result);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  EXPECT_EQ(probe.formatName, c.formatName);
  ASSERT_NE(probe.First("video"), nullptr);
  EXPECT_EQ(probe.First("video")->codecName, "h264");
  EXPECT_EQ(probe.First("video")->frames, 30);
}

INSTANTIATE_TEST_SUITE_P(Urls, ContainerChoice,
                         ::testing::Values(ContainerCase{"Rtmp", nullptr, "flv"},
                                           ContainerCase{"Mp4", "x.mp4", kMp4Format},
                                           // A file name's case does not matter on Windows.
                                           ContainerCase{"UpperCaseMp4", "x.MP4", kMp4Format},
                                           ContainerCase{"MixedCaseMp4", "x.Mp4", kMp4Format},
                                           ContainerCase{"Mkv", "x.mkv", "flv"},
                                           ContainerCase{"Mp4InTheMiddle", "x.mp4.part", "flv"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  const char* url;  // "%d" becomes a port nothing listens on; "%s" a temporary folder
  int32_t expected;
  const char* message;
};

class OpenFailure : public OutputCaseTest<FailureCase> {};

TEST_P(OpenFailure, ReportsTheCause) {
  const FailureCase& c = GetParam();
  std::string url = c.url;
  if (const size_t at = url.find("%d"); at != std::string::npos) url.replace(at, 2, std::to_string(UnusedLocalPort()));
  if (const size_t at = url.find("%s"); at != std::string::npos) url.replace(at, 2, folder.path().string());
  FFrtmp output;
  EXPECT_EQ(output.FFInitFfrtmp(UrlField(url).data(), log.Stream()), c.expected);
  EXPECT_EQ(log.Text(), c.message);
  // Nothing was opened: the output cannot start.
  EXPECT_EQ(output.FFStartOutput(), -104);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailure,
    ::testing::Values(FailureCase{"NothingListens", "rtmp://127.0.0.1:%d/live/key", -20001, "Cannot open avio, Connection refused\n"},
                      FailureCase{"NoSuchFolder", "%s/missing/out.mp4", -20001,
                                  "Cannot open avio, No such file or directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The network errors read as on Linux on every system: MinGW's C library has
// no texts for them (its av_strerror said "Error number -138 occurred" for
// ETIMEDOUT), and FFmpeg passes some Windows socket errors on as they are.
struct ErrorCase {
  const char* name;
  int error;
  const char* text;
};

class ErrorTexts : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTexts, NameTheCause) { EXPECT_EQ(ErrorText(GetParam().error), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Network, ErrorTexts,
    ::testing::Values(ErrorCase{"ConnectionRefused", AVERROR(ECONNREFUSED), "Connection refused"},
                      ErrorCase{"TimedOut", AVERROR(ETIMEDOUT), "Connection timed out"},
                      ErrorCase{"ConnectionReset", AVERROR(ECONNRESET), "Connection reset by peer"},
                      ErrorCase{"NetworkUnreachable", AVERROR(ENETUNREACH), "Network is unreachable"},
                      ErrorCase{"WindowsSocketRefused", -10061, "Connection refused"},
                      ErrorCase{"WindowsSocketReset", -10054, "Connection reset by peer"},
                      // What the C library and FFmpeg name anyway.
                      ErrorCase{"NoSuchFile", AVERROR(ENOENT), "No such file or directory"},
                      ErrorCase{"EndOfFile", AVERROR_EOF, "End of file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenArguments, UrlWithoutTerminatorIsRefused) {
  LogCapture log;
  std::vector<char> field(256, 'a');
  FFrtmp output;
  EXPECT_EQ(output.FFInitFfrtmp(field.data(), log.Stream()), -45);
  EXPECT_EQ(log.Text(), "can't parse url\n");
}

TEST(OpenArguments, NullLogStreamIsRefused) {
  FFrtmp output;
  EXPECT_EQ(output.FFInitFfrtmp(UrlField("/tmp/never.mp4").data(), nullptr), -2);
}

}  // namespace
}  // namespace lumeno::test
