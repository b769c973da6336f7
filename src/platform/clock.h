// Clocks: a high-resolution performance counter, a millisecond tick count,
// and sleeping.
#pragma once

#include <cstdint>

namespace lumeno::platform {

// Monotonic high-resolution counter, in ticks of PerformanceFrequency().
int64_t PerformanceCounter();

// Ticks per second of PerformanceCounter(); constant for the process.
int64_t PerformanceFrequency();

// Monotonic milliseconds since an arbitrary start.
uint64_t TickCountMs();

// Sleeps at least `ms` milliseconds.
void SleepMs(uint32_t ms);

}  // namespace lumeno::platform
