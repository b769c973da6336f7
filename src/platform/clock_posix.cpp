// POSIX clocks. Contract: PerformanceCounter() and TickCountMs() read
// CLOCK_MONOTONIC (nanoseconds and milliseconds), so they never go back and
// do not follow changes of the wall clock. SleepMs() sleeps against an
// absolute monotonic deadline, so signals cannot make it short.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace lumeno::platform {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

timespec Monotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // cannot fail for this clock
  return now;
}

}  // namespace

int64_t PerformanceCounter() {
  const timespec now = Monotonic();
  return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

int64_t PerformanceFrequency() { return kNanosecondsPerSecond; }

uint64_t TickCountMs() {
  const timespec now = Monotonic();
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepMs(uint32_t ms) {
  timespec deadline = Monotonic();
  deadline.tv_sec += static_cast<time_t>(ms / 1000u);
  deadline.tv_nsec += static_cast<long>(ms % 1000u) * 1000000L;
  if (deadline.tv_nsec >= kNanosecondsPerSecond) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= kNanosecondsPerSecond;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace lumeno::platform
