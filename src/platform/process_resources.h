// What the calling process holds: its threads and its open handles (file
// descriptors on POSIX). Tests compare the counts before and after a piece
// of work to see that nothing was left behind.
#pragma once

#include <cstddef>

namespace lumeno::platform {

struct ResourceCounts {
  size_t threads = 0;
  size_t handles = 0;  // Windows: kernel object handles; POSIX: file descriptors
  bool operator==(const ResourceCounts&) const = default;
};

// Counts the calling process's threads and open handles as the system sees
// them at this moment. False when the system does not tell.
bool CountOwnResources(ResourceCounts* counts);

}  // namespace lumeno::platform
