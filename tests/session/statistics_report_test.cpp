// The statistics report of an SDK object.
#include <string>

#include "session/capture_session.h"
#include "session/session_harness.h"

namespace lumeno::test {
namespace {

// Known and unknown types share this prefix, so counting it counts all blocks. The longer prefix
// with "VEXO_STATISTIC_TYPE::" counts just the known ones: "ThreeTypes" expects 3 and 2, which
// leaves one "Unknown".
constexpr char kBlockStart[] = "STATISTIC for ";

struct ReportCase {
  const char* name;
  const char* controls;
  size_t blocks;
  const char* firstName;  // null: no block
  size_t knownNames;      // blocks that name a type of the table
  friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }
};

class StatisticsReportTest : public SessionTest, public ::testing::WithParamInterface<ReportCase> {
 protected:
  // The report of a render-target capture created under `controls`.
  std::string Report(const std::string& controls, bool toStandardOutput = false) {
    // Must come before the capture is created, because the controls apply to objects created from
    // then on.
    SetControls(controls);
    // Declared first and so destroyed last: the statistics and the capture are released while the
    // library is still held.
    VexoUtilsPtr utils = LoadSoftvexo();
    vexo::SmartPtr<vexo::RtCapture> capture;
    EXPECT_EQ(utils->CreateInstance(VEXO_IID_ICAPTURE, capture.Receive()), 0);
    vexo::SmartPtr<vexo::Statistic> statistics;
    EXPECT_EQ(capture.QueryInterface(VEXO_IID_STATISTIC, statistics.Receive()), 0);
    if (toStandardOutput) {
      ::testing::internal::CaptureStdout();
      PrintStatistics(statistics, nullptr);
      return ::testing::internal::GetCapturedStdout();
    }
    const std::string path = Path("report.txt");
    FILE* file = std::fopen(path.c_str(), "w");
    EXPECT_NE(file, nullptr);
    PrintStatistics(statistics, file);
    // The file must be closed before it is read back, or the buffered end of the report would be
    // missing.
    std::fclose(file);
    return ReadText(path);
  }
};

TEST_P(StatisticsReportTest, PrintsOneBlockPerTypeLastTypeFirst) {
  const ReportCase& c = GetParam();
  const std::string report = Report(c.controls);

  EXPECT_EQ(CountOccurrences(report, kBlockStart), c.blocks) << report;
  EXPECT_EQ(CountOccurrences(report, "STATISTIC for VEXO_STATISTIC_TYPE::"), c.knownNames) << report;
  if (c.firstName) {
    // rfind at position 0 asks whether the report begins with this text, so a block of another
    // type in front fails the test. With no blocks, the report has to be fully empty.
    EXPECT_EQ(report.rfind(std::string(kBlockStart) + c.firstName + "\nstats.avg = ", 0), 0u) << report;
  } else {
    EXPECT_EQ(report, "");
  }
  // Every block is whole, in its order.
  for (const char* line : {"\nstats.avg = ", "\nstats.min = ", "\nstats.max = ", "\nstats.count = ",
                           "\nstats.frequency = "})
    EXPECT_EQ(CountOccurrences(report, line), c.blocks) << line;
  // A blank line closes each block, so three blocks hold "\n\n" three times.
  EXPECT_EQ(CountOccurrences(report, "\n\n"), c.blocks);
}

// unknown_statistic=1 turns the last reported type into one of no table: it
// is printed first, as "Unknown".
INSTANTIATE_TEST_SUITE_P(
    Reports, StatisticsReportTest,
    ::testing::Values(ReportCase{"NoTypes", "statistic_types=0", 0, nullptr, 0},
                      ReportCase{"ThreeTypes", "statistic_types=3;unknown_statistic=1", 3, "Unknown", 2},
                      ReportCase{"OnlyUnknown", "statistic_types=0;unknown_statistic=1", 1, "Unknown", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatisticsReportTest, MissingStreamMeansStandardOutput) {
  const std::string report = Report("statistic_types=1;unknown_statistic=1", true);
  // The null stream goes with captured standard output here; the unknown type still has to come
  // first.
  EXPECT_EQ(report.rfind("STATISTIC for Unknown\nstats.avg = ", 0), 0u) << report;
}

TEST_F(StatisticsReportTest, CountsWhatTheCaptureDid) {
  SetControls("target_size=64x48");
  const SessionResult result = RunSession({"-n", "4", "-rt_capture", OwnProcessId()});
  ASSERT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_NE(result.log.find("STATISTIC for VEXO_STATISTIC_TYPE::TOTAL_CAPTURE\nstats.avg = "), std::string::npos)
      << result.log;
  // "-n 4" has to appear as a count of 4.
  EXPECT_NE(result.log.find("stats.count = 4\n"), std::string::npos) << result.log;
}

}  // namespace
}  // namespace lumeno::test
