#include "session/process_search.h"

#include <algorithm>

namespace lumeno {
namespace {

// Executable names compare like the system's file names: ASCII letters
// without case, everything else byte for byte.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

}  // namespace

void FindProcessByName(const platform::ProcessCandidate& candidate, ProcessSearch* search) {
  // A process we could not inspect has no name; it must not match an empty
  // search text.
  if (candidate.baseName.empty() || !SameName(candidate.baseName, search->name)) return;
  const auto& seen = search->matchedIds;
  if (std::find(seen.begin(), seen.end(), candidate.processId) != seen.end()) return;
  search->matchedIds.push_back(candidate.processId);
  search->foundProcessId = candidate.processId;
  ++search->matches;
}

uint32_t FindUniqueProcessByName(const std::string& name) {
  ProcessSearch search;
  search.name = name;
  for (const platform::ProcessCandidate& candidate : platform::ListProcessCandidates())
    FindProcessByName(candidate, &search);
  return search.matches == 1 ? search.foundProcessId : 0;
}

}  // namespace lumeno
