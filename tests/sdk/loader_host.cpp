// A host program for the loader's search: it loads the probe module (the
// stand-in for liblumeno.so) from wherever the test put it and prints what
// the loader found.
//   loader_host <probe module> <search directory or -> <given path or ->
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/library.h"

namespace {
typedef int32_t (*ProbeLoadProc)(const char*, const char*, char*, size_t);

const char* Optional(const char* argument) { return std::strcmp(argument, "-") == 0 ? "" : argument; }

// Loaded until the process ends, as liblumeno.so is in most hosts; what the
// probe keeps for the whole process then stays reachable for leak checkers.
lumeno::platform::Library* probe = nullptr;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: loader_host <probe module> <search directory or -> <given path or ->\n");
    return 2;
  }
  probe = lumeno::platform::LoadLibrary(argv[1]);
  if (!probe) {
    std::fprintf(stderr, "loader_host: cannot load %s\n", argv[1]);
    return 3;
  }
  auto probeLoad = reinterpret_cast<ProbeLoadProc>(lumeno::platform::ResolveSymbol(probe, "LumenoProbeLoad"));
  if (!probeLoad) {
    std::fprintf(stderr, "loader_host: no LumenoProbeLoad in %s\n", argv[1]);
    return 3;
  }
  char loaded[4096];
  const int32_t status = probeLoad(Optional(argv[2]), Optional(argv[3]), loaded, sizeof loaded);
  std::printf("status=%d\nloaded=%s\n", static_cast<int>(status), loaded);
  std::fflush(stdout);
  return 0;
}
