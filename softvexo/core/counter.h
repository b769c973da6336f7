// The SDK's one clock is the system's performance counter: its audio times
// are counter ticks, its video times the counter at 90 kHz. softvexo keeps
// its own time on std::chrono::steady_clock, which on both systems reads
// that same counter (CLOCK_MONOTONIC in nanoseconds; on Windows
// QueryPerformanceCounter scaled to nanoseconds); only the unit differs.
// One sibling per system gives the counter's frequency.
#pragma once

#include <cstdint>

namespace softvexo {

// Ticks per second of the performance counter (10^9 on POSIX).
int64_t CounterFrequency();

// A steady_clock time in nanoseconds as performance-counter ticks.
int64_t CounterTicks(int64_t steadyNs);

}  // namespace softvexo
