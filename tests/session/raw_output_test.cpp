// Sessions without the encoder: raw pixels in the "-out" file.
#include <string>
#include <vector>

#include "session/session_harness.h"

namespace lumeno::test {
namespace {

struct RawFormat {
  const char* option;
  uint64_t frameBytes;  // of a 160x120 frame
  friend void PrintTo(const RawFormat& c, std::ostream* os) { *os << c.option; }
};

class RawFormatTest : public SessionTest, public ::testing::WithParamInterface<RawFormat> {};

TEST_P(RawFormatTest, WritesEveryFrameWhole) {
  const SessionResult result = RunSession({"-n", "5", "-rt_capture", OwnProcessId(), "-alloc", "160", "120",
                                           "-out_format", GetParam().option, "-out", Path("frames.raw")});
  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(FileSize(Path("frames.raw")), 5 * GetParam().frameBytes);
  EXPECT_NE(result.errors.find("Capture session #0 finished\n"), std::string::npos) << result.errors;
}

INSTANTIATE_TEST_SUITE_P(Formats, RawFormatTest,
                         ::testing::Values(RawFormat{"bgr4", 160 * 120 * 4}, RawFormat{"rgb4", 160 * 120 * 4},
                                           RawFormat{"nv12", 160 * 120 + 60 * 160}),
                         [](const auto& info) { return std::string(info.param.option); });

struct CropCase {
  const char* name;
  bool dumpCrops;
  uint64_t frameBytes;
  friend void PrintTo(const CropCase& c, std::ostream* os) { *os << c.name; }
};

class DumpCropsTest : public SessionTest, public ::testing::WithParamInterface<CropCase> {};

TEST_P(DumpCropsTest, WritesTheChosenSize) {
  std::vector<std::string> arguments = {"-n", "3", "-rt_capture", OwnProcessId(), "-alloc", "160", "120",
                                        "-dstBox", "0", "0", "100", "80", "-out_format", "bgr4",
                                        "-out", Path("frames.raw")};
  if (GetParam().dumpCrops) arguments.push_back("-dump_crops");
  const SessionResult result = RunSession(arguments);
  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(FileSize(Path("frames.raw")), 3 * GetParam().frameBytes);
}

INSTANTIATE_TEST_SUITE_P(Crops, DumpCropsTest,
                         ::testing::Values(CropCase{"WholeSurface", false, 160 * 120 * 4},
                                           CropCase{"CropOnly", true, 100 * 80 * 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, SecondDisplayGivesItsOwnSize) {
  const SessionResult result = RunSession({"-n", "2", "-display_num", "2", "-out", Path("display.raw")});
  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(FileSize(Path("display.raw")), 2u * 1280 * 720 * 4);  // RGB4 when no format is asked for
}

TEST_F(SessionTest, StdoutNameWritesToStandardOutput) {
  ::testing::internal::CaptureStdout();
  const SessionResult result =
      RunSession({"-n", "2", "-rt_capture", OwnProcessId(), "-alloc", "32", "16", "-out", "stdout"});
  // Standard output stays open after the session.
  std::fputs("after the session", stdout);
  std::fflush(stdout);
  const std::string written = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(written.size(), 2u * 32 * 16 * 4 + 17);
  EXPECT_EQ(written.substr(written.size() - 17), "after the session");
}

class GrabModeTest : public SessionTest, public ::testing::WithParamInterface<const char*> {};

// Sync (1), async (2, with CaptureStart) and async with callback (3, started
// but grabbing in sync mode) all deliver the counted frames.
TEST_P(GrabModeTest, DeliversEveryFrame) {
  const SessionResult result = RunSession({"-n", "4", "-rt_capture", OwnProcessId(), "-mode", GetParam(), "-alloc",
                                           "32", "16", "-out_format", "bgr4", "-out", Path("frames.raw")});
  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(FileSize(Path("frames.raw")), 4u * 32 * 16 * 4);
}

INSTANTIATE_TEST_SUITE_P(Modes, GrabModeTest, ::testing::Values("1", "2", "3"));

// Raw frames are written as they come; a write that fails does not stop the
// capture.
TEST_F(SessionTest, RawFrameWriteErrorsAreIgnored) {
  const SessionResult result = RunSession({"-n", "3", "-rt_capture", OwnProcessId(), "-out", "/dev/full"});
  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(StartReport(), 0);
}

TEST_F(SessionTest, WithoutOutputFramesAreOnlyGrabbed) {
  const SessionResult result = RunSession({"-n", "3", "-rt_capture", OwnProcessId()});
  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(StartReport(), 0);
  EXPECT_FALSE(run_.CaptureActive());
}

}  // namespace
}  // namespace lumeno::test
