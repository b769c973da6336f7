// The mix of two sources into one track (FLV carries one audio stream):
// the samples are summed, and a limiter keeps the sum within full scale.
// The limiter works frame by frame: a frame whose peak would pass the
// ceiling is scaled down as a whole, at once, so no sample passes it; the
// gain then comes back towards 1 smoothly (kReleaseMs), never above what
// the current frame allows. Below the ceiling the sum is left untouched.
#pragma once

namespace lumeno {

// planes[c][i] += source[c][i] for both channels.
void AddInto(float* const planes[2], const float* const source[2], int count);

class Limiter {
 public:
  static constexpr float kCeiling = 0.98f;
  static constexpr double kReleaseMs = 25;

  explicit Limiter(int sampleRate);
  // Limits one frame of planar stereo in place.
  void Process(float* const planes[2], int count);
  float Gain() const { return gain_; }

 private:
  float gain_ = 1.0f;
  float release_;  // the share of the way back to 1 taken per sample
};

}  // namespace lumeno
