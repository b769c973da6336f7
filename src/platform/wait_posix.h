// Internal to the POSIX backend: the one timed-wait loop that every blocking
// call of this layer uses.
//
// Contract: returns Signaled as soon as `ready()` holds (checked under the
// caller's lock), TimedOut only once the monotonic clock has passed the
// deadline, Failed if the runtime refuses the wait. Never throws.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/thread.h"

namespace lumeno::platform::detail {

// The deadline of a wait that starts now; time_point::max() for kWaitForever.
inline std::chrono::steady_clock::time_point DeadlineAfter(uint32_t timeoutMs) {
  if (timeoutMs == kWaitForever) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

template <class Ready>
WaitResult WaitUntilReady(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          uint32_t timeoutMs, Ready ready) noexcept {
  try {
    if (timeoutMs == kWaitForever) {
      while (!ready()) cv.wait(lock);
      return WaitResult::Signaled;
    }
    const auto deadline = DeadlineAfter(timeoutMs);
    // wait_until may wake spuriously or a little early; only the clock decides.
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= deadline) return WaitResult::TimedOut;
      cv.wait_until(lock, deadline);
    }
    return WaitResult::Signaled;
  } catch (...) {
    return WaitResult::Failed;
  }
}

}  // namespace lumeno::platform::detail
