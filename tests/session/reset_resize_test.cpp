// Crops that change on schedule ("-reset"), a render target that changes its
// size, and grabs that find no frame.
#include <cstdlib>
#include <string>
#include <vector>

#include "session/session_harness.h"

namespace lumeno::test {
namespace {

constexpr uint64_t kWhole = 160 * 120 * 4;  // "-alloc 160 120", BGR4
constexpr uint64_t kCrop = 100 * 80 * 4;    // the scheduled destination box

// The count of one statistic type's block in a session log; -1 when the log
// has no such block.
long long StatisticCount(const std::string& log, const std::string& type) {
  const size_t block = log.find("STATISTIC for VEXO_STATISTIC_TYPE::" + type + "\n");
  if (block == std::string::npos) return -1;
  const std::string key = "stats.count = ";
  const size_t line = log.find(key, block);
  if (line == std::string::npos) return -1;
  return std::atoll(log.c_str() + line + key.size());
}

struct ScheduleCase {
  const char* name;
  std::vector<std::string> mode;  // "PID" stands for a live process
  const char* frame;              // of the scheduled reset
  uint64_t expectedBytes;         // of 5 frames dumped by their crops
  friend void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }
};

class ScheduledResetTest : public SessionTest, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(ScheduledResetTest, NewCropsFromTheScheduledFrame) {
  std::vector<std::string> arguments = {"-n", "5"};
  for (const std::string& a : GetParam().mode) arguments.push_back(a == "PID" ? OwnProcessId() : a);
  for (const char* a : {"-alloc", "160", "120", "-out_format", "bgr4", "-dump_crops", "-reset"}) arguments.push_back(a);
  arguments.push_back(GetParam().frame);
  for (const char* a : {"0", "0", "64", "48", "0", "0", "100", "80"}) arguments.push_back(a);
  arguments.push_back("-out");
  arguments.push_back(Path("frames.raw"));

  const SessionResult result = RunSession(arguments);
  ASSERT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(FileSize(Path("frames.raw")), GetParam().expectedBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, ScheduledResetTest,
    ::testing::Values(
        // Applied before the grab of frame 3 (0-based 2).
        ScheduleCase{"RenderTargetAtFrame2", {"-rt_capture", "PID"}, "2", 2 * kWhole + 3 * kCrop},
        ScheduleCase{"DisplayAtFrame4", {"-display_num", "2"}, "4", 4 * kWhole + 1 * kCrop},
        // Scheduled after the last frame: never applied.
        ScheduleCase{"AfterTheLastFrame", {"-rt_capture", "PID"}, "9", 5 * kWhole}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, RefusedScheduledResetFailsTheSession) {
  SetControls("target_size=320x240;fail=CaptureFrameReset:-3");
  const SessionResult result =
      RunSession({"-n", "5", "-rt_capture", OwnProcessId(), "-alloc", "160", "120", "-out_format", "bgr4", "-reset",
                  "2", "0", "0", "64", "48", "0", "0", "100", "80", "-out", Path("frames.raw")});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.log.find("CaptureFrameReset failed, status = -3\n"), std::string::npos) << result.log;
  // The SDK refused the scheduled box: an invalid parameter.
  EXPECT_EQ(StartReport(), -45);
  EXPECT_EQ(FileSize(Path("frames.raw")), 2 * kWhole);
}

struct ResizeCase {
  const char* name;
  bool autoReset;
  uint32_t exitCode;
  uint64_t frames;         // in the file
  long long resets;        // the capture's RESET statistic
  friend void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }
};

class ResizeTest : public SessionTest, public ::testing::WithParamInterface<ResizeCase> {};

// The target grows from 320x240 to 400x300 after three frames.
TEST_P(ResizeTest, ResizedTarget) {
  SetControls("target_size=320x240;resize_at=3;resize_to=400x300");
  std::vector<std::string> arguments = {"-n", "6", "-rt_capture", OwnProcessId(), "-alloc", "160", "120",
                                        "-out_format", "bgr4", "-out", Path("frames.raw")};
  if (GetParam().autoReset) arguments.push_back("-auto_reset_on_resize");
  const SessionResult result = RunSession(arguments);

  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.log;
  EXPECT_EQ(FileSize(Path("frames.raw")), GetParam().frames * kWhole);
  EXPECT_EQ(StatisticCount(result.log, "RESET"), GetParam().resets) << result.log;
  if (!GetParam().autoReset) {
    EXPECT_NE(result.log.find("GrabFrame failed, status = -43\n"), std::string::npos) << result.log;
    EXPECT_EQ(StartReport(), -43);
  } else {
    EXPECT_EQ(StartReport(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Resizes, ResizeTest,
                         ::testing::Values(ResizeCase{"Refused", false, 1, 3, 0},
                                           // Re-initialised once; the resize costs no frame of the count.
                                           ResizeCase{"FollowedWithAutoReset", true, 0, 6, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ResizeKeptBySdkNeedsNoReset) {
  SetControls("target_size=320x240;resize_at=3;resize_to=400x300");
  const SessionResult result = RunSession({"-n", "6", "-rt_capture", OwnProcessId(), "-alloc", "160", "120",
                                           "-out_format", "bgr4", "-rhs:keep", "-out", Path("frames.raw")});
  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(FileSize(Path("frames.raw")), 6 * kWhole);
  EXPECT_EQ(StatisticCount(result.log, "RESET"), 0);
}

class EmptyGrabTest : public SessionTest, public ::testing::WithParamInterface<const char*> {};

// Grabs that find no frame are retried; the count is still met.
TEST_P(EmptyGrabTest, NeverFailsTheLoop) {
  SetControls(std::string("target_size=320x240;grab_timeouts=4;grab_timeout_status=") + GetParam());
  const SessionResult result = RunSession({"-n", "3", "-rt_capture", OwnProcessId(), "-alloc", "160", "120",
                                           "-out_format", "bgr4", "-out", Path("frames.raw")});
  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(FileSize(Path("frames.raw")), 3 * kWhole);
  EXPECT_EQ(StatisticCount(result.log, "TOTAL_CAPTURE"), 3);
}

INSTANTIATE_TEST_SUITE_P(Statuses, EmptyGrabTest, ::testing::Values("-27", "-11"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
}  // namespace lumeno::test
