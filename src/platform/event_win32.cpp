// Windows auto-reset event: CreateEventW with automatic reset. Contract:
// SetEvent() lets exactly one waiter through and the kernel resets the event
// as it leaves; signals that nobody took yet count as one. Waits never return
// early (see wait_win32.h). Nothing throws.
#include "platform/event.h"

#include <windows.h>

#include <new>

#include "platform/wait_win32.h"

namespace lumeno::platform {

struct AutoResetEvent::Impl {
  HANDLE event = nullptr;
};

AutoResetEvent::AutoResetEvent() = default;

AutoResetEvent::~AutoResetEvent() {
  if (impl_ && impl_->event != nullptr) CloseHandle(impl_->event);
}

std::unique_ptr<AutoResetEvent> AutoResetEvent::Create() {
  std::unique_ptr<AutoResetEvent> event(new (std::nothrow) AutoResetEvent());
  if (!event) return nullptr;
  event->impl_.reset(new (std::nothrow) Impl());
  if (!event->impl_) return nullptr;
  event->impl_->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event->impl_->event == nullptr) return nullptr;
  return event;
}

bool AutoResetEvent::Signal() { return SetEvent(impl_->event) != 0; }

WaitResult AutoResetEvent::Wait(uint32_t timeoutMs) {
  return detail::WaitForHandles(&impl_->event, 1, timeoutMs);
}

}  // namespace lumeno::platform
