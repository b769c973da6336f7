#include <stdlib.h>

#include <string>

#include "quiet_output.h"

namespace fuzzing {

std::FILE* OpenNullSink() { return std::fopen("/dev/null", "w"); }

void QuietenStandardError(std::FILE* sink) {
  if (sink) stderr = sink;
}

std::filesystem::path MakeTemporaryFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace fuzzing
