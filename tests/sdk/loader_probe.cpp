// A shared object that holds the loader the way liblumeno.so does, so that
// "beside our own module" means beside this file and not beside the host.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/library.h"
#include "sdk/vexo_utils.h"

#if defined(_WIN32)
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Loads the SDK as the library would, and writes the path of the file that
// it loaded (empty when none) to `loadedFrom`. Returns Load's status, or
// -1000 when the search directory cannot be set.
PROBE_EXPORT int32_t LumenoProbeLoad(const char* searchDirectory,
                                                                           const char* givenPath,
                                                                           char* loadedFrom, size_t capacity) {
  if (capacity == 0) return -1000;
  loadedFrom[0] = '\0';
  if (searchDirectory[0] != '\0' && !lumeno::platform::SetLibrarySearchDirectory(searchDirectory)) return -1000;
  lumeno::vexoUtils utils;
  const int32_t status = utils.Load(givenPath);
  if (utils.Loaded()) {
    const std::string from = lumeno::platform::ModulePathOf(reinterpret_cast<const void*>(utils.getVersion));
    std::snprintf(loadedFrom, capacity, "%s", from.c_str());
  }
  return status;
}
