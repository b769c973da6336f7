// Counting semaphore with a maximum count.
//
// Release() refuses (and changes nothing) when the count would pass the
// maximum. Waits never return early. Counts go up to 2^31 - 1, which is as
// far as a Windows semaphore counts.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/thread.h"

namespace lumeno::platform {

class CountingSemaphore {
 public:
  static constexpr int64_t kLargestMaximum = 2147483647;

  // Returns null when initial > maximum, maximum < 1, maximum >
  // kLargestMaximum, or creation fails.
  static std::unique_ptr<CountingSemaphore> Create(int64_t initial, int64_t maximum);
  ~CountingSemaphore();

  CountingSemaphore(const CountingSemaphore&) = delete;
  CountingSemaphore& operator=(const CountingSemaphore&) = delete;

  // Adds `count` (>= 1). False when that would pass the maximum.
  bool Release(int64_t count = 1);

  // Takes one count, waiting at most `timeoutMs` for it.
  WaitResult Wait(uint32_t timeoutMs);

 private:
  CountingSemaphore();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumeno::platform
