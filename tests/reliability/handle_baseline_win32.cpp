// Windows: a process's first streams open kernel objects that it keeps for
// its life (the threads library, for one, makes the event or semaphore of a
// mutex or condition variable on its first use and keeps it). Under Wine 8
// a process that streamed into files held 21 handles before its first
// stream, then 28, 30 and 31 after each of the first three (MP4, FLV, MP4
// with audio; the new ones were events, semaphores and one thread handle),
// and 31 after each of the nine that followed.
#include "reliability/reliability_support.h"

namespace lumeno::test {

bool FirstStreamsKeepHandles() { return true; }

}  // namespace lumeno::test
