// The presentation times of a live recording from jittery measured capture
// instants: pieces continue each other, follow the true clock over minutes
// whatever the device clock's drift, leave a gap where audio was lost (but
// not where it only came late) and never overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <random>

#include "audio/capture_timeline.h"

namespace softvexo {
namespace {

constexpr double kRate = 48000;
constexpr uint64_t kPieceFrames = 480;  // 10 ms
constexpr int64_t kPieceNs = 10'000'000;

// A piece measured at `measured` that arrived as soon as it was whole.
CaptureTimeline::Stamp PlaceOnTime(CaptureTimeline& timeline, int64_t measured) {
  return timeline.Place(measured, kPieceFrames, measured + kPieceNs);
}

struct DeviceCase {
  const char* name;
  double driftPpm;    // the device clock against the steady clock
  int64_t jitterNs;   // of the measured instants, uniform in +-jitter
  double minutes;
};

void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }

class TimelineDriftTest : public testing::TestWithParam<DeviceCase> {};

// A device whose pieces arrive at its own rate, measured with jitter: after
// a settling time every stamp lies within 2 ms of the true instant, and
// consecutive pieces follow each other within the slew (1/256 of a piece).
TEST_P(TimelineDriftTest, FollowsTheTrueClockWithoutGaps) {
  const DeviceCase& c = GetParam();
  std::mt19937 random(7);
  std::uniform_int_distribution<int64_t> jitter(-c.jitterNs, c.jitterNs);
  CaptureTimeline timeline;
  const double pieceNs = double(kPieceFrames) / kRate * 1e9 * (1 + c.driftPpm * 1e-6);
  const int64_t origin = 5'000'000'000'000;
  const int64_t pieces = int64_t(c.minutes * 60 * 100);
  const int64_t settle = 10 * 100;  // 10 s
  int64_t previousEnd = 0;
  int64_t worstError = 0, worstStep = 0;
  for (int64_t k = 0; k < pieces; ++k) {
    const int64_t truth = origin + int64_t(double(k) * pieceNs);
    const CaptureTimeline::Stamp stamp = PlaceOnTime(timeline, truth + jitter(random));
    if (k > 0) {
      ASSERT_TRUE(stamp.continues) << "piece " << k;
      worstStep = std::max(worstStep, std::abs(stamp.ns - previousEnd));
    }
    if (k >= settle) worstError = std::max(worstError, std::abs(stamp.ns - truth));
    previousEnd = stamp.ns + int64_t(double(kPieceFrames) / kRate * 1e9);
  }
  EXPECT_LE(worstStep, int64_t(10'000'000 / 256) + 1);
  EXPECT_LE(worstError, 2'000'000) << "ns off the true instants after 10 s";
}

INSTANTIATE_TEST_SUITE_P(Devices, TimelineDriftTest,
                         testing::Values(DeviceCase{"Steady", 0, 0, 1}, DeviceCase{"Jittery", 0, 3'000'000, 2},
                                         DeviceCase{"Fast200ppm", 200, 1'000'000, 10},
                                         DeviceCase{"Slow200ppm", -200, 1'000'000, 10},
                                         DeviceCase{"Fast2000ppm", 2000, 500'000, 3}),
                         [](const testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

// 300 ms of audio that never arrived: the pieces after it go on being
// measured that much late, and once they have for kConfirmNs the run starts
// anew at the measured time.
TEST(CaptureTimeline, LostAudioLeavesAGapAtTheMeasuredTime) {
  CaptureTimeline timeline;
  int64_t at = 1'000'000'000;
  for (int k = 0; k < 100; ++k, at += kPieceNs) EXPECT_EQ(PlaceOnTime(timeline, at).continues, k > 0);
  at += 300'000'000;
  const int waiting = int(CaptureTimeline::kConfirmNs / kPieceNs);
  for (int k = 0; k < waiting; ++k, at += kPieceNs) EXPECT_TRUE(PlaceOnTime(timeline, at).continues) << "piece " << k;
  CaptureTimeline::Stamp stamp = PlaceOnTime(timeline, at);
  EXPECT_FALSE(stamp.continues);
  EXPECT_EQ(stamp.ns, at);
  // The next piece continues the new run.
  stamp = PlaceOnTime(timeline, at + kPieceNs);
  EXPECT_TRUE(stamp.continues);
  EXPECT_EQ(stamp.ns, at + kPieceNs);
}

// A server held up for longer than kJumpNs (and kConfirmNs) hands over what
// it kept at once, and then pieces come on time again: nothing was lost, the
// run goes on, and no later piece is stamped ahead of its true instant.
TEST(CaptureTimeline, AudioDeliveredLateIsNoGap) {
  for (const int64_t stallNs : {int64_t(80'000'000), int64_t(250'000'000)}) {
    CaptureTimeline timeline;
    const int64_t origin = 3'000'000'000;
    int64_t previousEnd = 0;
    const int stalled = int(stallNs / kPieceNs);  // the pieces the server kept
    for (int k = 0; k < 300; ++k) {
      const int64_t truth = origin + k * kPieceNs;
      CaptureTimeline::Stamp stamp;
      if (k >= 100 && k < 100 + stalled) {
        // They arrive together, stallNs after the last of them was whole;
        // each is measured from that arrival less the audio after it.
        const int64_t arrival = origin + (100 + stalled) * kPieceNs + stallNs;
        stamp = timeline.Place(arrival - (100 + stalled - k) * kPieceNs, kPieceFrames, arrival);
      } else {
        stamp = PlaceOnTime(timeline, truth);
      }
      if (k > 0) {
        EXPECT_TRUE(stamp.continues) << stallNs << " ns stall, piece " << k;
        EXPECT_LE(std::abs(stamp.ns - previousEnd), kPieceNs / 256 + 1) << stallNs << " ns stall, piece " << k;
      }
      EXPECT_LE(stamp.ns, truth + 2'000'000) << stallNs << " ns stall, piece " << k << " ahead of its capture";
      previousEnd = stamp.ns + kPieceNs;
    }
  }
}

// Measured instants that jump back (a bad measurement) only slow the times
// down: never an overlap with what was placed.
TEST(CaptureTimeline, TimesNeverGoBack) {
  CaptureTimeline timeline;
  int64_t at = 2'000'000'000;
  int64_t previousEnd = 0;
  for (int k = 0; k < 500; ++k, at += kPieceNs) {
    const int64_t measured = k >= 100 ? at - 400'000'000 : at;
    const CaptureTimeline::Stamp stamp = PlaceOnTime(timeline, measured);
    if (k > 0) {
      EXPECT_TRUE(stamp.continues);
      EXPECT_GE(stamp.ns, previousEnd - 10'000'000 / 256 - 1) << "piece " << k;
    }
    previousEnd = stamp.ns + 10'000'000;
  }
}

}  // namespace
}  // namespace softvexo
