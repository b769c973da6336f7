// POSIX: a host's first stream opens no descriptor that outlives it.
// pthread_key_create hands out the lowest free key (glibc).
#include "reliability/reliability_support.h"

#include <pthread.h>

namespace lumeno::test {

bool FirstStreamsKeepHandles() { return false; }

size_t LateLifetimeHandles() { return 0; }

size_t NextThreadLocalSlot() {
  pthread_key_t key;
  EXPECT_EQ(pthread_key_create(&key, nullptr), 0);
  pthread_key_delete(key);
  return static_cast<size_t>(key);
}

}  // namespace lumeno::test
