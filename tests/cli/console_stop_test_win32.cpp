// Windows: the console events that the lumeno program takes as a stop
// request reach the stop handler through the platform layer's console
// routine. Wine generates Ctrl+C alone, which StopDelivery and Mp4Recording
// send to the program for real; Ctrl+Break is handed to the routine here
// in-process, as the console would hand it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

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

}  // namespace
}  // namespace lumeno::test
