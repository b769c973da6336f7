#include "core/counter.h"

namespace softvexo {

int64_t CounterTicks(int64_t steadyNs) {
  constexpr int64_t kNsPerSecond = 1000000000;
  const int64_t frequency = CounterFrequency();
  if (frequency == kNsPerSecond) return steadyNs;
  // Whole seconds and the rest apart: ns * frequency overflows 64 bits.
  return steadyNs / kNsPerSecond * frequency + steadyNs % kNsPerSecond * frequency / kNsPerSecond;
}

}  // namespace softvexo
