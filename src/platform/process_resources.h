// What the calling process holds: its threads and its open handles (file
// descriptors on POSIX). Tests compare the counts before and after a piece
// of work to see that nothing was left behind, and list which threads of a
// process run at a real-time priority.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumeno::platform {

struct ResourceCounts {
  size_t threads = 0;
  size_t handles = 0;  // Windows: kernel object handles; POSIX: file descriptors
  bool operator==(const ResourceCounts&) const = default;
};

// Counts the calling process's threads and open handles as the system sees
// them at this moment. False when the system does not tell.
bool CountOwnResources(ResourceCounts* counts);

struct ThreadPriority {
  uint64_t id = 0;            // the system's ID of the thread
  bool timeCritical = false;  // runs at a real-time priority
};

// The threads of process `processId` (0: the calling process) as the system
// lists them at this moment, each with whether it is time-critical: on POSIX
// a real-time policy (SCHED_RR or SCHED_FIFO), on Windows
// THREAD_PRIORITY_TIME_CRITICAL, which Thread::SetTimeCriticalPriority()
// sets. A thread that ends while it is read is left out. False when the
// system does not tell.
bool ListThreadPriorities(uint32_t processId, std::vector<ThreadPriority>* threads);

// The system's ID of the calling thread, as ListThreadPriorities names it.
uint64_t CurrentThreadId();

}  // namespace lumeno::platform
