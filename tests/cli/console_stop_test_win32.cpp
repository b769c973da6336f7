// Windows: the console events that the lumeno program takes as a stop
// request reach the stop handler through the platform layer's console
// routine. Wine generates Ctrl+C alone, which StopDelivery and Mp4Recording
// send to the program for real; Ctrl+Break is handed to the routine here
// in-process, as the console would hand it, and so is the console's close.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/console_control_win32.h"
#include "platform/signals.h"

namespace lumeno::test {
namespace {

std::atomic<int> stops{0};
void CountStop() { stops.fetch_add(1); }

// Waits for the handler's thread to take `count` requests in all.
bool StopsReach(int count) {
  for (int i = 0; i < 10000 && stops.load() < count; ++i) platform::SleepMs(1);
  return stops.load() == count;
}

class ConsoleStopTest : public ::testing::TestWithParam<DWORD> {
 protected:
  void SetUp() override {
    stops.store(0);
    ASSERT_TRUE(platform::InstallStopHandler(&CountStop));
  }
  void TearDown() override { platform::RemoveStopHandler(); }
};

TEST_P(ConsoleStopTest, BecomesOneStopRequestEach) {
  EXPECT_TRUE(platform::detail::DeliverConsoleControl(GetParam()));
  EXPECT_TRUE(StopsReach(1)) << stops.load();
  EXPECT_TRUE(platform::detail::DeliverConsoleControl(GetParam()));
  EXPECT_TRUE(StopsReach(2)) << stops.load();
}

INSTANTIATE_TEST_SUITE_P(Events, ConsoleStopTest, ::testing::Values(DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}),
                         [](const auto& info) { return info.param == CTRL_C_EVENT ? "CtrlC" : "CtrlBreak"; });

// Closing the console: the request is taken, and the console routine holds
// on (the system would end the process the moment it returned), so that the
// stop can finish the outputs. The routine's thread is left held; the test
// program's end ends it.
TEST(ConsoleCloseTest, StopsAndHoldsTheProcessOpen) {
  stops.store(0);
  ASSERT_TRUE(platform::InstallStopHandler(&CountStop));
  static std::atomic<bool> returned{false};
  std::thread([] {
    platform::detail::DeliverConsoleControl(CTRL_CLOSE_EVENT);
    returned.store(true);
  }).detach();
  EXPECT_TRUE(StopsReach(1)) << stops.load();
  platform::SleepMs(200);
  EXPECT_FALSE(returned.load()) << "the console routine returned at a close: the system would end the process now";
  platform::RemoveStopHandler();
}

}  // namespace
}  // namespace lumeno::test
