// Windows counting semaphore: CreateSemaphoreW. Contract: ReleaseSemaphore()
// adds n only when the count stays within the maximum, otherwise it refuses
// (ERROR_TOO_MANY_POSTS) and changes nothing; a wait takes one count. Waits
// never return early (see wait_win32.h). Nothing throws. The kernel counts
// in a LONG, which is where the header's largest maximum comes from.
#include "platform/semaphore.h"

#include <windows.h>

#include <climits>
#include <new>

#include "platform/wait_win32.h"

namespace lumeno::platform {

struct CountingSemaphore::Impl {
  HANDLE semaphore = nullptr;
};

CountingSemaphore::CountingSemaphore() = default;

CountingSemaphore::~CountingSemaphore() {
  if (impl_ && impl_->semaphore != nullptr) CloseHandle(impl_->semaphore);
}

std::unique_ptr<CountingSemaphore> CountingSemaphore::Create(int64_t initial, int64_t maximum) {
  static_assert(kLargestMaximum == LONG_MAX);
  if (maximum < 1 || maximum > kLargestMaximum || initial < 0 || initial > maximum) return nullptr;
  std::unique_ptr<CountingSemaphore> semaphore(new (std::nothrow) CountingSemaphore());
  if (!semaphore) return nullptr;
  semaphore->impl_.reset(new (std::nothrow) Impl());
  if (!semaphore->impl_) return nullptr;
  semaphore->impl_->semaphore =
      CreateSemaphoreW(nullptr, static_cast<LONG>(initial), static_cast<LONG>(maximum), nullptr);
  if (semaphore->impl_->semaphore == nullptr) return nullptr;
  return semaphore;
}

bool CountingSemaphore::Release(int64_t count) {
  if (count < 1 || count > LONG_MAX) return false;
  return ReleaseSemaphore(impl_->semaphore, static_cast<LONG>(count), nullptr) != 0;
}

WaitResult CountingSemaphore::Wait(uint32_t timeoutMs) {
  return detail::WaitForHandles(&impl_->semaphore, 1, timeoutMs);
}

}  // namespace lumeno::platform
