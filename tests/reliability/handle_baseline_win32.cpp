// Windows: a process's first streams open kernel objects that it keeps for
// its life (the threads library makes the event or semaphores of a mutex or
// condition variable on its first use and keeps them for as long as the
// object lives, and records every thread that calls into it). Under Wine 8 a
// process that streamed into files held 23 handles before its first stream
// and 30-31 after the first two (the new ones were events, semaphores and a
// thread handle).
//
// A mutex's event is made only when two threads first meet on it, so a
// process-lifetime lock (the threads library's own thread list, in
// lumeno.dll, VEXO.dll and the test program alike, and our static locks)
// may get its event at any later stream: over 100 runs after the first
// eight, a host gained 0 or 1 such handle (6 runs of RestartCycles, three of
// them side by side), and 32 handles after 100 streams of every kind.
#include "reliability/reliability_support.h"

#include <windows.h>

namespace lumeno::test {

bool FirstStreamsKeepHandles() { return true; }

size_t LateLifetimeHandles() { return 3; }

// TlsAlloc hands out the lowest free index (Wine too).
size_t NextThreadLocalSlot() {
  const DWORD index = TlsAlloc();
  EXPECT_NE(index, TLS_OUT_OF_INDEXES);
  TlsFree(index);
  return static_cast<size_t>(index);
}

}  // namespace lumeno::test
