// POSIX counting semaphore: a count under a mutex with a condition variable.
// Contract: Release(n) adds n only when the count stays within the maximum,
// otherwise it refuses and changes nothing; Wait() takes one count. Waits
// never return early (see wait_posix.h). Nothing throws.
#include "platform/semaphore.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/wait_posix.h"

namespace lumeno::platform {

struct CountingSemaphore::Impl {
  std::mutex lock;
  std::condition_variable released;
  int64_t count = 0;
  int64_t maximum = 1;
};

CountingSemaphore::CountingSemaphore() = default;
CountingSemaphore::~CountingSemaphore() = default;

std::unique_ptr<CountingSemaphore> CountingSemaphore::Create(int64_t initial, int64_t maximum) {
  if (maximum < 1 || maximum > kLargestMaximum || initial < 0 || initial > maximum) return nullptr;
  std::unique_ptr<CountingSemaphore> semaphore(new (std::nothrow) CountingSemaphore());
  if (!semaphore) return nullptr;
  semaphore->impl_.reset(new (std::nothrow) Impl());
  if (!semaphore->impl_) return nullptr;
  semaphore->impl_->count = initial;
  semaphore->impl_->maximum = maximum;
  return semaphore;
}

bool CountingSemaphore::Release(int64_t count) {
  if (count < 1) return false;
  try {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Written as a subtraction so that it cannot overflow.
    if (count > impl_->maximum - impl_->count) return false;
    impl_->count += count;
    // Notify under the lock: a woken waiter may destroy the semaphore at once.
    if (count == 1) {
      impl_->released.notify_one();
    } else {
      impl_->released.notify_all();
    }
  } catch (...) {
    return false;
  }
  return true;
}

WaitResult CountingSemaphore::Wait(uint32_t timeoutMs) {
  try {
    std::unique_lock<std::mutex> lock(impl_->lock);
    const WaitResult result = detail::WaitUntilReady(impl_->released, lock, timeoutMs,
                                                     [this] { return impl_->count > 0; });
    if (result == WaitResult::Signaled) --impl_->count;
    return result;
  } catch (...) {
    return WaitResult::Failed;
  }
}

}  // namespace lumeno::platform
