// POSIX: the counter is CLOCK_MONOTONIC in nanoseconds, steady_clock's own.
#include "core/counter.h"

namespace softvexo {

int64_t CounterFrequency() { return 1000000000; }

}  // namespace softvexo
