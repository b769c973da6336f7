// Whether a process is alive: the render-target capture's only tie to its
// target process. One sibling per system: process_probe_posix.cpp reads
// /proc, process_probe_win32.cpp asks the process handle.
#pragma once

#include <cstdint>

namespace softvexo {

// True while process `pid` exists and has not ended (a zombie counts as
// ended). Process 0 is never alive. `pid` is the system's process ID.
bool ProcessAlive(uint32_t pid);

}  // namespace softvexo
