// Stop requests: handled in this process, and in a helper child where the
// request may end the process.
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform_test_support.h"

namespace lumeno::platform {
namespace {

using testing::Eventually;
using testing::StartHelperChild;

std::atomic<int> firstCalls{0};
std::atomic<int> secondCalls{0};
void CountFirst() { firstCalls.fetch_add(1); }
void CountSecond() { secondCalls.fetch_add(1); }

class StopHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    firstCalls = 0;
    secondCalls = 0;
  }
  void TearDown() override { RemoveStopHandler(); }
};

TEST_F(StopHandlerTest, EveryRequestCallsTheHandler) {
  ASSERT_TRUE(InstallStopHandler(CountFirst));
  for (int request = 1; request <= 2; ++request) {
    ASSERT_TRUE(RaiseStopRequest());
    EXPECT_TRUE(Eventually([&] { return firstCalls.load() >= request; })) << request;
  }
  EXPECT_EQ(firstCalls.load(), 2);
}

TEST_F(StopHandlerTest, ALaterHandlerReplacesTheEarlierOne) {
  ASSERT_TRUE(InstallStopHandler(CountFirst));
  ASSERT_TRUE(InstallStopHandler(CountSecond));
  ASSERT_TRUE(RaiseStopRequest());
  EXPECT_TRUE(Eventually([] { return secondCalls.load() == 1; }));
  EXPECT_EQ(firstCalls.load(), 0);
}

TEST_F(StopHandlerTest, RefusesANullHandler) { EXPECT_FALSE(InstallStopHandler(nullptr)); }

// A request survives only with a handler; once it is removed the process's
// earlier reaction (here: the end) applies again.
TEST(StopRequest, EndsTheProcessOnlyWithoutAHandler) {
  struct Case {
    const char* action;
    bool survives;
  };
  for (const Case& c : {Case{"stop-handled", true}, Case{"stop-unhandled", false}}) {
    auto child = StartHelperChild(c.action);
    ASSERT_NE(child, nullptr) << c.action;
    ASSERT_EQ(child->Wait(30000), WaitResult::Signaled) << c.action;
    int code = -1;
    ASSERT_TRUE(child->ExitCode(&code)) << c.action;
    if (c.survives) {
      EXPECT_EQ(code, 0) << c.action;
    } else {
      EXPECT_NE(code, 0) << c.action;
    }
  }
}

}  // namespace
}  // namespace lumeno::platform
