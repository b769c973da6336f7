// The library's run life: one run at a time, and a stop that lands while a
// run begins is never lost.
#include <gtest/gtest.h>

#include <thread>

#include "interface/run_state.h"

namespace lumeno {
namespace {

TEST(RunLife, AStopAfterTheBeginStaysForTheRunAndOneBeforeItDoesNot) {
  StopRun();  // the end of an earlier run
  ASSERT_TRUE(BeginRun());
  EXPECT_FALSE(LibraryRun().StopRequested());
  EXPECT_FALSE(BeginRun()) << "a second run while one is in progress";
  StopRun();
  EXPECT_TRUE(LibraryRun().StopRequested());
  EndRun();
  EXPECT_TRUE(WaitForRunEnd(0));
}

TEST(RunLife, EveryWaiterWakesAtTheEnd) {
  ASSERT_TRUE(BeginRun());
  EXPECT_FALSE(WaitForRunEnd(0));
  bool ended[3] = {};
  std::thread waiters[3];
  for (int i = 0; i < 3; ++i) waiters[i] = std::thread([&ended, i] { ended[i] = WaitForRunEnd(60000); });
  EndRun();
  for (std::thread& waiter : waiters) waiter.join();
  for (bool e : ended) EXPECT_TRUE(e);
}

}  // namespace
}  // namespace lumeno
