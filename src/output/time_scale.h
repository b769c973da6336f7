// Timestamp conversions of the output. A nanosecond performance counter
// times a 90 kHz count overflows 64 bits after about 28 hours of uptime, so
// every product goes through av_rescale_rnd's 128-bit intermediate; results
// truncate toward zero like the plain integer division they replace.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace lumeno {

// The SDK's timestamps count a 90 kHz clock.
inline constexpr AVRational kSdkTimeBase{1, 90000};

// value * multiplier / divisor, truncated toward zero. `multiplier` >= 0,
// `divisor` > 0.
inline int64_t ScaleTruncate(int64_t value, int64_t multiplier, int64_t divisor) {
  return av_rescale_rnd(value, multiplier, divisor, AV_ROUND_ZERO);
}

// a - b without signed overflow (wraps like the counter would).
inline int64_t TickDifference(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace lumeno
