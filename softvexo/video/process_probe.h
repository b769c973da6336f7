// Whether a process is alive: the render-target capture's only tie to its
// target process.
#pragma once

#include <cstdint>

namespace softvexo {

// True while process `pid` exists and has not ended (a zombie counts as
// ended). Process 0 is never alive.
bool ProcessAlive(uint32_t pid);

}  // namespace softvexo
