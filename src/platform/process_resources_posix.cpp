// POSIX process resources, from Linux's /proc/self: the entries of task/
// (one per thread) and of fd/ (one per open descriptor). Contract: the
// descriptor that reads fd/ is itself listed there, in every count alike.
// A thread's priority is sched_getscheduler() of its ID, an entry of
// /proc/PID/task; thread IDs are Linux's (gettid). Systems without /proc
// report false.
#include "platform/process_resources.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace lumeno::platform {

namespace {

// The entries of `folder` other than "." and "..", or false.
bool CountEntries(const char* folder, size_t* count) {
  DIR* listing = opendir(folder);
  if (listing == nullptr) return false;
  size_t entries = 0;
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    ++entries;
  }
  closedir(listing);
  *count = entries;
  return true;
}

// The decimal number that `name` is in whole, or false.
bool ParseId(const char* name, uint64_t* id) {
  if (name[0] < '0' || name[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(name, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *id = value;
  return true;
}

}  // namespace

bool ListThreadPriorities(uint32_t processId, std::vector<ThreadPriority>* threads) {
  if (threads == nullptr) return false;
  try {
    const std::string folder =
        processId == 0 ? std::string("/proc/self/task") : "/proc/" + std::to_string(processId) + "/task";
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
    if (!listing) return false;
    std::vector<ThreadPriority> found;
    bool told = true;
    while (const dirent* entry = readdir(listing.get())) {
      ThreadPriority thread;
      if (!ParseId(entry->d_name, &thread.id)) continue;
      const int policy = sched_getscheduler(static_cast<pid_t>(thread.id));
      if (policy == -1) {
        if (errno == ESRCH) continue;  // it ended meanwhile
        told = false;
        break;
      }
#if defined(SCHED_RESET_ON_FORK)
      const int base = policy & ~SCHED_RESET_ON_FORK;
#else
      const int base = policy;
#endif
      thread.timeCritical = base == SCHED_RR || base == SCHED_FIFO;
      found.push_back(thread);
    }
    if (!told || found.empty()) return false;
    threads->swap(found);
    return true;
  } catch (...) {
    return false;
  }
}

uint64_t CurrentThreadId() { return static_cast<uint64_t>(gettid()); }

bool CountOwnResources(ResourceCounts* counts) {
  if (counts == nullptr) return false;
  ResourceCounts now;
  if (!CountEntries("/proc/self/task", &now.threads) || !CountEntries("/proc/self/fd", &now.handles)) return false;
  *counts = now;
  return true;
}

}  // namespace lumeno::platform
