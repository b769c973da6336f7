// Windows: the counter is QueryPerformanceCounter, whose frequency is fixed
// at boot.
#include <windows.h>

#include "core/counter.h"

namespace softvexo {

int64_t CounterFrequency() {
  static const int64_t frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);  // cannot fail since Windows XP
    return static_cast<int64_t>(value.QuadPart);
  }();
  return frequency;
}

}  // namespace softvexo
