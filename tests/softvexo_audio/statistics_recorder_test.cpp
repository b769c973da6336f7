// StatisticsRecorder and the shaping of reported types, inside softvexo.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/controls.h"
#include "core/statistics.h"

namespace softvexo {
namespace {

// Checks how recorded durations become a count, extremes, an average and a rate for each type, and
// how controls reshape the list of types reported. A recorder is given its types when it is built,
// takes durations through Record and is read through Values, while ReportedStatisticTypes works on
// a plain list and parsed controls without a recorder.
const VexoGuid kA = VEXO_STATISTIC_TYPE::TOTAL_CAPTURE;
const VexoGuid kB = VEXO_STATISTIC_TYPE::TOTAL_ENCODE;

TEST(StatisticsRecorderTest, KeepsCountExtremesAndAveragePerType) {
  StatisticsRecorder recorder({kA, kB});
  // Unsorted on purpose: the minimum comes second and the maximum last, and (4 + 1 + 7) / 3 gives
  // the average of 4.
  for (double ms : {4.0, 1.0, 7.0}) recorder.Record(kA, ms);
  recorder.Record(kB, 2.5);
  recorder.Record(VEXO_STATISTIC_TYPE::RESET, 100.0);  // not one of its types: ignored

  StatisticValues a = recorder.Values(kA);
  EXPECT_EQ(a.count, 3);
  EXPECT_DOUBLE_EQ(a.minimum, 1.0);
  EXPECT_DOUBLE_EQ(a.maximum, 7.0);
  EXPECT_DOUBLE_EQ(a.average, 4.0);
  StatisticValues b = recorder.Values(kB);
  EXPECT_EQ(b.count, 1);
  EXPECT_DOUBLE_EQ(b.average, 2.5);
  EXPECT_EQ(b.frequency, 0.0) << "one event has no rate";
  EXPECT_FALSE(recorder.Knows(VEXO_STATISTIC_TYPE::RESET));
  EXPECT_EQ(recorder.Values(VEXO_STATISTIC_TYPE::RESET).count, 0);

  // Drops the durations but keeps the types in their order.
  recorder.Reset();
  EXPECT_EQ(recorder.Values(kA).count, 0);
  EXPECT_EQ(recorder.Types(), (std::vector<VexoGuid>{kA, kB}));
}

// The rate divides gaps, not events, by the span: five events 25 ms apart span 100 ms and give 4 /
// 0.1 = 40 per second, where counting events would give 50. Longer sleeps only lower it, and the
// lower bound allows a span of up to 400 ms.
TEST(StatisticsRecorderTest, FrequencyIsEventsPerSecondOverTheObservedSpan) {
  StatisticsRecorder recorder({kA});
  for (int i = 0; i < 5; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    recorder.Record(kA, 1.0);
  }
  // Four gaps of at least 25 ms: at most 40 per second; generous below.
  double frequency = recorder.Values(kA).frequency;
  EXPECT_LE(frequency, 40.0 + 1e-9);
  EXPECT_GT(frequency, 10.0);
}

TEST(StatisticsRecorderTest, ControlsRepeatCutAndMarkTheReportedTypes) {
  const VexoGuid U = kUnknownStatisticType;
  struct Case {
    std::vector<VexoGuid> natural;
    const char* controls;
    std::vector<VexoGuid> reported;
  };
  // A longer list repeats the natural types in turn and a shorter one keeps the first. The marker
  // is placed after that, so length 3 gives the two types and then the marker where the first
  // would have come again. With no natural types there is nothing to repeat, and every requested
  // entry is the marker.
  const Case cases[] = {
      {{kA, kB}, "", {kA, kB}},
      {{kA, kB}, "statistic_types=5", {kA, kB, kA, kB, kA}},
      {{kA, kB}, "statistic_types=1", {kA}},
      {{kA, kB}, "statistic_types=0", {}},
      {{kA, kB}, "unknown_statistic=1", {kA, U}},
      {{kA, kB}, "statistic_types=3;unknown_statistic=1", {kA, kB, U}},
      {{}, "", {}},
      {{}, "statistic_types=2", {U, U}},
      {{}, "unknown_statistic=1", {U}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.natural.size() << " natural, " << c.controls);
    EXPECT_EQ(ReportedStatisticTypes(c.natural, ParseControls(c.controls)), c.reported);
  }
}

}  // namespace
}  // namespace softvexo
