// The mix's limiter, on the samples before the encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "output/audio_mix.h"

namespace lumeno {
namespace {

constexpr int kRate = 44100;
constexpr int kFrame = 1024;
constexpr double kPi = 3.14159265358979323846;

// Frames of two summed tones of `amplitude` each, limited frame by frame.
// Returns every sample of the left channel.
std::vector<float> MixedTones(float amplitude, int frames, Limiter& limiter) {
  std::vector<float> left, right, out;
  for (int f = 0; f < frames; ++f) {
    left.assign(kFrame, 0.0f);
    right.assign(kFrame, 0.0f);
    std::vector<float> tone(kFrame);
    for (int i = 0; i < kFrame; ++i)
      tone[i] = amplitude * static_cast<float>(std::sin(2 * kPi * 1000.0 * (f * kFrame + i) / kRate));
    float* planes[2] = {left.data(), right.data()};
    const float* source[2] = {tone.data(), tone.data()};
    AddInto(planes, source, kFrame);
    AddInto(planes, source, kFrame);
    limiter.Process(planes, kFrame);
    out.insert(out.end(), left.begin(), left.end());
  }
  return out;
}

float PeakOf(const std::vector<float>& samples, size_t from = 0) {
  float peak = 0;
  for (size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

// A sum beyond full scale is scaled below the ceiling in every sample, from
// the first frame on, and keeps its shape (no wrap-around: the tone is
// still at the scaled level); a sum within it is left exactly as it is.
TEST(Limiter, KeepsTheSumWithinFullScale) {
  Limiter loud(kRate);
  const std::vector<float> limited = MixedTones(0.8f, 40, loud);
  EXPECT_LE(PeakOf(limited), Limiter::kCeiling);
  EXPECT_GT(PeakOf(limited, 10 * kFrame), 0.95f * Limiter::kCeiling);

  Limiter quiet(kRate);
  const std::vector<float> untouched = MixedTones(0.25f, 10, quiet);
  EXPECT_FLOAT_EQ(PeakOf(untouched), PeakOf(MixedTones(0.25f, 10, quiet)));
  EXPECT_NEAR(PeakOf(untouched), 0.5f, 0.001f);
  EXPECT_EQ(quiet.Gain(), 1.0f);
}

// After a loud frame (a click in both sources at once) the gain comes back
// within a few frames, never jumping above what the frame allows.
TEST(Limiter, RecoversAfterALoudFrame) {
  Limiter limiter(kRate);
  std::vector<float> left(kFrame, 0.5f), right(kFrame, 0.5f);
  left[10] = right[10] = 2.0f;  // two full-scale clicks summed
  float* planes[2] = {left.data(), right.data()};
  limiter.Process(planes, kFrame);
  EXPECT_LE(*std::max_element(left.begin(), left.end()), Limiter::kCeiling);
  EXPECT_LT(limiter.Gain(), 0.6f);
  for (int frame = 0; frame < 6; ++frame) {  // 140 ms
    std::fill(left.begin(), left.end(), 0.5f);
    std::fill(right.begin(), right.end(), 0.5f);
    limiter.Process(planes, kFrame);
  }
  EXPECT_GT(limiter.Gain(), 0.99f);
  EXPECT_LE(left.back(), 0.5f);
}

}  // namespace
}  // namespace lumeno
