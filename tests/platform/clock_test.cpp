#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform_test_support.h"

namespace lumeno::platform {
namespace {

using testing::MicrosecondsSince;

TEST(Clock, FrequencyIsPositiveAndConstant) {
  const int64_t frequency = PerformanceFrequency();
  EXPECT_GT(frequency, 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(PerformanceFrequency(), frequency);
}

TEST(Clock, CounterAndTickCountNeverGoBack) {
  int64_t lastCounter = PerformanceCounter();
  uint64_t lastTick = TickCountMs();
  for (int i = 0; i < 100000; ++i) {
    const int64_t counter = PerformanceCounter();
    const uint64_t tick = TickCountMs();
    ASSERT_GE(counter, lastCounter);
    ASSERT_GE(tick, lastTick);
    lastCounter = counter;
    lastTick = tick;
  }
}

class SleepMsTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SleepMsTest, SleepsAtLeastTheGivenTimeOnBothClocks) {
  const uint32_t ms = GetParam();
  const int64_t startCounter = PerformanceCounter();
  const uint64_t startTick = TickCountMs();
  SleepMs(ms);
  EXPECT_GE(MicrosecondsSince(startCounter), static_cast<int64_t>(ms) * 1000);
  EXPECT_GE(TickCountMs() - startTick, ms);
}

INSTANTIATE_TEST_SUITE_P(Durations, SleepMsTest, ::testing::Values(0u, 1u, 20u, 75u));

}  // namespace
}  // namespace lumeno::platform
