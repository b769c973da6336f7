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

// A raw output that does not take its bytes, whether the write, the flush
// or the close finds out, fails the session: the file would not hold the
// recording.
struct WriteFailure {
  const char* name;
  const char* controls;
  std::vector<std::string> arguments;  // "PID" is this process
  const char* message;
  int32_t reported;  // the start-up report it ends with
};

class WriteFailureTest : public SessionTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFailureTest, FailsTheSession) {
  const WriteFailure& c = GetParam();
  SetControls(std::string("target_size=320x240;") + c.controls);
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(argument == "PID" ? OwnProcessId() : argument);
  const SessionResult result = RunSession(arguments);
  EXPECT_EQ(result.exitCode, 1u) << result.log;
  EXPECT_NE(result.log.find(c.message), std::string::npos) << result.log;
  EXPECT_NE(result.errors.find("Capture session #0 is cancelled due to errors\n"), std::string::npos)
      << result.errors;
  EXPECT_EQ(StartReport(), c.reported);
  EXPECT_TRUE(run_.SessionFailed());
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteFailureTest,
    ::testing::Values(
        // A whole frame does not fit the stream's buffer: the first write fails.
        WriteFailure{"RawFrames", "", {"-n", "3", "-rt_capture", "PID", "-out", "/dev/full"},
                     "WriteRawFrame failed, status = -1\n", -16},
        // One small frame stays in the buffer until the close.
        WriteFailure{"RawFrameAtTheClose", "", {"-n", "1", "-rt_capture", "PID", "-alloc", "32", "16", "-out",
                     "/dev/full"}, "Cannot close file: /dev/full!\n", -16},
        // Small bitstreams fit the buffer: the flush after each one fails.
        WriteFailure{"Bitstreams", "", {"-n", "3", "-rt_capture", "PID", "-alloc", "32", "16", "-enc_texture",
                     "-out", "/dev/full"}, "SendEncodedFrameOverNetwork failed\n", -16},
        // Every bitstream comes in the drain after the end of the sequence.
        WriteFailure{"BitstreamsInTheDrain", "encoder_delay=8", {"-n", "3", "-rt_capture", "PID", "-enc_texture",
                     "-out", "/dev/full"}, "SendEncodedFrameOverNetwork failed\n", -16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, WithoutOutputFramesAreOnlyGrabbed) {
  const SessionResult result = RunSession({"-n", "3", "-rt_capture", OwnProcessId()});
  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(StartReport(), 0);
  EXPECT_FALSE(run_.CaptureActive());
}

}  // namespace
}  // namespace lumeno::test
