// The sample grid and the test signal of the audio captures, at any uptime.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/tone.h"

namespace softvexo {
namespace {

// Checks the mapping between instants in nanoseconds and sample numbers, and the two-channel
// signal rendered from those numbers. The tests turn uptimes into sample numbers with
// SampleAtOrAfter and hand them to RenderTone as the starting point.
constexpr int64_t kSecond = 1000000000;

// Uptimes from boot to centuries: ns * 48000 leaves 64 bits after 4 days.
const int64_t kUptimes[] = {0, 1, 20833, kSecond, 5 * 86400 * kSecond, 200LL * 365 * 86400 * kSecond + 123456789};

TEST(ToneTest, GridMapsInstantsAndSamplesBothWays) {
  for (int64_t t : kUptimes) {
    SCOPED_TRACE(t);
    uint64_t n = SampleAtOrAfter(t);
    EXPECT_GE(TimeOfSample(n), t - 1);  // TimeOfSample truncates
    // The sample number is unsigned, so one before 0 would wrap round.
    if (n > 0) {
      EXPECT_LT(TimeOfSample(n - 1), t);
    }
    // Holds despite the truncation: sample 1 lies at 20833.33 ns, is reported as 20833, and must
    // still map back to 1.
    EXPECT_EQ(SampleAtOrAfter(TimeOfSample(n)), n);
    uint64_t before = SampleBefore(t);
    EXPECT_TRUE(before == n || before + 1 == n) << before << " vs " << n;
  }
}

TEST(ToneTest, ClickStartsAtEachWholeSecondAndLastsOneMillisecond) {
  for (int64_t t : kUptimes) {
    // The next whole second strictly after the uptime, at least 1 s, so the sample before the
    // click exists even for uptime 0.
    int64_t second = t / kSecond * kSecond + kSecond;
    SCOPED_TRACE(second);
    uint64_t first = SampleAtOrAfter(second);
    EXPECT_EQ(TimeOfSample(first), second);
    EXPECT_FALSE(IsClickSample(first - 1));
    for (uint64_t i = 0; i < kClickSamples; ++i) EXPECT_TRUE(IsClickSample(first + i));
    EXPECT_FALSE(IsClickSample(first + kClickSamples));
    // One frame before the click, the click and one frame after, two floats each. Index 0 is the
    // frame before, 2 and 3 are both channels of the first click frame.
    std::vector<float> frames(2 * (kClickSamples + 2));
    RenderTone(440, first - 1, kClickSamples + 2, frames.data());
    EXPECT_LT(frames[0], 1.0f);
    EXPECT_EQ(frames[2], 1.0f);
    EXPECT_EQ(frames[3], 1.0f);
    EXPECT_LT(frames[2 * (kClickSamples + 1)], 1.0f);
  }
}

TEST(ToneTest, PiecesRenderTheSameSignalAsOneWhole) {
  for (int64_t t : kUptimes) {
    SCOPED_TRACE(t);
    uint64_t first = SampleAtOrAfter(t) + 100;  // clear of a click at t = 0
    std::vector<float> whole(2 * 1000), pieces(2 * 1000);
    RenderTone(1000, first, 1000, whole.data());
    RenderTone(1000, first, 333, pieces.data());
    RenderTone(1000, first + 333, 667, pieces.data() + 2 * 333);
    // Exact equality, so the signal must depend on the absolute sample number and not on where a
    // piece starts.
    EXPECT_EQ(whole, pieces);
    float peak = 0;
    // Steps by two to read the left channel alone.
    for (size_t i = 0; i < whole.size(); i += 2) peak = std::max(peak, whole[i]);
    EXPECT_NEAR(peak, kToneLeftAmplitude, 1e-3);
  }
}

}  // namespace
}  // namespace softvexo
