/*
 * Sums two stereo sources in place and scales the sum by a gain that carries over between calls,
 * so frames must be limited in stream order.
 */
#include "output/audio_mix.h"

#include <algorithm>
#include <cmath>

namespace lumeno {

void AddInto(float* const planes[2], const float* const source[2], int count) {
  for (int c = 0; c < 2; ++c) {
    float* to = planes[c];
    const float* from = source[c];
    for (int i = 0; i < count; ++i) to[i] += from[i];
  }
}

Limiter::Limiter(int sampleRate)
    : release_(static_cast<float>(1.0 - std::exp(-1000.0 / (kReleaseMs * std::max(sampleRate, 1))))) {}

void Limiter::Process(float* const planes[2], int count) {
  float peak = 0;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < count; ++i) peak = std::max(peak, std::fabs(planes[c][i]));
  const float allowed = peak > kCeiling ? kCeiling / peak : 1.0f;
  if (allowed >= 1.0f && gain_ >= 1.0f) return;
  // A peak of 1.96 allows 0.5.
  gain_ = std::min(gain_, allowed);
  for (int i = 0; i < count; ++i) {
    planes[0][i] *= gain_;
    planes[1][i] *= gain_;
    gain_ = std::min(allowed, gain_ + (1.0f - gain_) * release_);
  }
  // The release only approaches 1; snapping lets later quiet frames return early.
  if (gain_ > 0.9999f && allowed >= 1.0f) gain_ = 1.0f;
}

}  // namespace lumeno
