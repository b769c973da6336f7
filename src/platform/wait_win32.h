// Internal to the Windows backend: the one timed wait on kernel objects that
// every blocking call of this layer uses.
//
// Contract: returns Signaled (and the index of the signalled handle) as soon
// as one of the handles is signalled, TimedOut only once the performance
// counter has passed the deadline (the kernel's own time-out may end up to a
// timer tick early; the wait then goes on for the rest), Failed when the
// kernel refuses the wait. Never throws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/thread.h"

namespace lumeno::platform::detail {

WaitResult WaitForHandles(const HANDLE* handles, DWORD count, uint32_t timeoutMs,
                          DWORD* signaledIndex = nullptr);

// Milliseconds from now until `deadline` (performance counter ticks) rounded
// up; 0 once it has passed.
DWORD MillisecondsUntil(int64_t deadline);

// The performance counter `ms` from now.
int64_t DeadlineAfter(uint32_t ms);

}  // namespace lumeno::platform::detail
