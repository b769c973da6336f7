// The SDK's audio and video times are ticks of the performance counter
// (nanoseconds on POSIX, 100 ns under Wine); the audio tests compare them in
// nanoseconds.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace lumeno::test {

inline constexpr int64_t kNsPerSecond = 1000000000;

inline int64_t TicksToNs(uint64_t ticks) {
  const uint64_t frequency = uint64_t(lumeno::platform::PerformanceFrequency());
  return int64_t(ticks / frequency * kNsPerSecond + ticks % frequency * kNsPerSecond / frequency);
}

// The performance counter now, in nanoseconds.
inline int64_t MonotonicNs() { return TicksToNs(uint64_t(lumeno::platform::PerformanceCounter())); }

}  // namespace lumeno::test
