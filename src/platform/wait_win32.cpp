// The timed wait of the Windows backend (see wait_win32.h).
#include "platform/wait_win32.h"

#include "platform/clock.h"

namespace lumeno::platform::detail {

int64_t DeadlineAfter(uint32_t ms) {
  const int64_t frequency = PerformanceFrequency();
  return PerformanceCounter() + static_cast<int64_t>(ms) / 1000 * frequency +
         (static_cast<int64_t>(ms) % 1000 * frequency + 999) / 1000;
}

DWORD MillisecondsUntil(int64_t deadline) {
  const int64_t left = deadline - PerformanceCounter();
  if (left <= 0) return 0;
  const int64_t frequency = PerformanceFrequency();
  const int64_t ms =
      left / frequency * 1000 + (left % frequency * 1000 + frequency - 1) / frequency;
  return ms >= static_cast<int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

WaitResult WaitForHandles(const HANDLE* handles, DWORD count, uint32_t timeoutMs,
                          DWORD* signaledIndex) {
  if (handles == nullptr || count == 0 || count > MAXIMUM_WAIT_OBJECTS) return WaitResult::Failed;
  const bool forever = timeoutMs == kWaitForever;
  const int64_t deadline = forever ? 0 : DeadlineAfter(timeoutMs);
  DWORD wait = forever ? INFINITE : timeoutMs;
  for (;;) {
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, wait);
    if (result < WAIT_OBJECT_0 + count) {
      if (signaledIndex != nullptr) *signaledIndex = result - WAIT_OBJECT_0;
      return WaitResult::Signaled;
    }
    if (result != WAIT_TIMEOUT) return WaitResult::Failed;
    if (forever) continue;
    wait = MillisecondsUntil(deadline);
    if (wait == 0) return WaitResult::TimedOut;
  }
}

}  // namespace lumeno::platform::detail
