// The run context's start-up handshake: what the owner's wait sees of the
// reports made before, during and after it.
#include "base/run_context.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lumeno {
namespace {

TEST(RunContext, ReportEndsTheOwnersWaitWithItsStatus) {
  RunContext run;
  ASSERT_TRUE(run.OpenStartEvent());
  std::thread session([&] { run.ReportStart(-41); });
  EXPECT_EQ(run.WaitStartEvent(60000), platform::WaitResult::Signaled);
  session.join();
  EXPECT_TRUE(run.StartReported());
  EXPECT_EQ(run.StartResult(), -41);
  run.CloseStartEvent();
}

// A stream that starts and then fails before the owner's thread has read
// the report: the start-up result is still the start's.
TEST(RunContext, StartUpResultIsTheReportThatEndedTheWait) {
  RunContext run;
  ASSERT_TRUE(run.OpenStartEvent());
  run.ReportStart(0);
  run.ReportStart(-1);
  EXPECT_EQ(run.WaitStartEvent(60000), platform::WaitResult::Signaled);
  EXPECT_EQ(run.StartUpResult(), 0);
  EXPECT_EQ(run.StartResult(), -1);
  ASSERT_TRUE(run.OpenStartEvent());  // a new run starts without a report
  run.ReportStart(-41);
  EXPECT_EQ(run.StartUpResult(), -41);
  run.CloseStartEvent();
}

// A new run must not take an earlier run's report for its own.
TEST(RunContext, OpeningTheEventForgetsEarlierReports) {
  RunContext run;
  run.ReportStart(0);
  ASSERT_TRUE(run.StartReported());
  ASSERT_TRUE(run.OpenStartEvent());
  EXPECT_FALSE(run.StartReported());
  EXPECT_EQ(run.WaitStartEvent(0), platform::WaitResult::TimedOut);
  run.CloseStartEvent();
}

// Without an open event there is nothing to wait for; a report still counts,
// and reports racing the owner's close neither crash nor get lost.
TEST(RunContext, ReportsWithoutAnOpenEventAreKept) {
  RunContext run;
  EXPECT_EQ(run.WaitStartEvent(0), platform::WaitResult::Failed);
  ASSERT_TRUE(run.OpenStartEvent());
  std::vector<std::thread> reporters;
  for (int i = 0; i < 4; ++i) reporters.emplace_back([&] { run.ReportStart(-16); });
  run.CloseStartEvent();
  for (std::thread& reporter : reporters) reporter.join();
  EXPECT_TRUE(run.StartReported());
  EXPECT_EQ(run.StartResult(), -16);
  EXPECT_EQ(run.WaitStartEvent(0), platform::WaitResult::Failed);
}

}  // namespace
}  // namespace lumeno
