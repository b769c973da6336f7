// POSIX process resources, from Linux's /proc/self: the entries of task/
// (one per thread) and of fd/ (one per open descriptor). Contract: the
// descriptor that reads fd/ is itself listed there, in every count alike.
// Systems without /proc/self report false.
#include "platform/process_resources.h"

#include <dirent.h>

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

}  // namespace

bool CountOwnResources(ResourceCounts* counts) {
  if (counts == nullptr) return false;
  ResourceCounts now;
  if (!CountEntries("/proc/self/task", &now.threads) || !CountEntries("/proc/self/fd", &now.handles)) return false;
  *counts = now;
  return true;
}

}  // namespace lumeno::platform
