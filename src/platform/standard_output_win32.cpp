// Windows: the C runtime's _setmode switches standard output to binary.
#include "platform/standard_output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace lumeno::platform {

bool UseBinaryStandardOutput() {
  std::fflush(stdout);
  return _setmode(_fileno(stdout), _O_BINARY) != -1;
}

}  // namespace lumeno::platform
