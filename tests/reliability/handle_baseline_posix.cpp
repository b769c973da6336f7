// POSIX: a host's first stream opens no descriptor that outlives it.
#include "reliability/reliability_support.h"

namespace lumeno::test {

bool FirstStreamsKeepHandles() { return false; }

size_t LateLifetimeHandles() { return 0; }

}  // namespace lumeno::test
