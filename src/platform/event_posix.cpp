// POSIX auto-reset event: a flag under a mutex with a condition variable.
// Contract: Signal() sets the flag and wakes one waiter; a waiter that finds
// the flag set clears it as it leaves, so each signal lets exactly one waiter
// through, and signals that nobody took yet count as one. Waits never return
// early (see wait_posix.h). Nothing throws.
#include "platform/event.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/wait_posix.h"

namespace lumeno::platform {

struct AutoResetEvent::Impl {
  std::mutex lock;
  std::condition_variable changed;
  bool signaled = false;
};

AutoResetEvent::AutoResetEvent() = default;
AutoResetEvent::~AutoResetEvent() = default;

std::unique_ptr<AutoResetEvent> AutoResetEvent::Create() {
  std::unique_ptr<AutoResetEvent> event(new (std::nothrow) AutoResetEvent());
  if (!event) return nullptr;
  event->impl_.reset(new (std::nothrow) Impl());
  if (!event->impl_) return nullptr;
  return event;
}

bool AutoResetEvent::Signal() {
  try {
    // Notify under the lock: the woken waiter may destroy the event at once.
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->signaled = true;
    impl_->changed.notify_one();
  } catch (...) {
    return false;
  }
  return true;
}

WaitResult AutoResetEvent::Wait(uint32_t timeoutMs) {
  try {
    std::unique_lock<std::mutex> lock(impl_->lock);
    const WaitResult result = detail::WaitUntilReady(impl_->changed, lock, timeoutMs,
                                                     [this] { return impl_->signaled; });
    if (result == WaitResult::Signaled) impl_->signaled = false;
    return result;
  } catch (...) {
    return WaitResult::Failed;
  }
}

}  // namespace lumeno::platform
