// Windows: the module that holds this function pins itself
// (GetModuleHandleExW with GET_MODULE_HANDLE_EX_FLAG_PIN): FreeLibrary then
// leaves it loaded until the process ends.
#include <windows.h>

#include <atomic>

#include "core/residence.h"

namespace softvexo {

void StayResident() {
  static std::atomic<bool> pinned{false};
  if (pinned.load(std::memory_order_acquire)) return;
  HMODULE self = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN;
  if (GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&StayResident), &self)) {
    pinned.store(true, std::memory_order_release);
  }
}

}  // namespace softvexo
