// Windows clocks. Contract: PerformanceCounter() and PerformanceFrequency()
// are QueryPerformanceCounter/QueryPerformanceFrequency, monotonic and
// independent of the wall clock. TickCountMs() is GetTickCount64(), the
// 64-bit form of GetTickCount() that does not wrap after 49 days. SleepMs()
// sleeps against a deadline on both clocks, as Sleep() may end up to a
// timer tick early and the tick count moves in steps of that tick.
#include "platform/clock.h"

#include <windows.h>

#include "platform/wait_win32.h"

namespace lumeno::platform {

namespace {

int64_t QueryFrequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);  // cannot fail since Windows XP
  return frequency.QuadPart;
}

}  // namespace

int64_t PerformanceCounter() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

int64_t PerformanceFrequency() {
  static const int64_t frequency = QueryFrequency();
  return frequency;
}

uint64_t TickCountMs() { return GetTickCount64(); }

void SleepMs(uint32_t ms) {
  const int64_t deadline = detail::DeadlineAfter(ms);
  const uint64_t tickDeadline = GetTickCount64() + ms;
  Sleep(ms);
  for (;;) {
    const DWORD counterLeft = detail::MillisecondsUntil(deadline);
    const uint64_t now = GetTickCount64();
    const DWORD tickLeft = now >= tickDeadline ? 0 : static_cast<DWORD>(tickDeadline - now);
    const DWORD left = counterLeft > tickLeft ? counterLeft : tickLeft;
    if (left == 0) return;
    Sleep(left);
  }
}

}  // namespace lumeno::platform
