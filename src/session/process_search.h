// The search for a render target's process by the name of its executable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

namespace lumeno {

// State of one search for a process by its executable's name.
struct ProcessSearch {
  std::string name;
  uint32_t foundProcessId = 0;
  uint32_t matches = 0;                 // distinct processes that matched
  std::vector<uint32_t> matchedIds;     // so that a process counts once
};

// Looks at one candidate; called for every candidate of the search.
void FindProcessByName(const platform::ProcessCandidate& candidate, ProcessSearch* search);

// The ID of the one process whose executable is called `name` (ignoring
// case), or 0 when there is none or more than one.
uint32_t FindUniqueProcessByName(const std::string& name);

}  // namespace lumeno
