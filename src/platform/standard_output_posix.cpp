// POSIX: standard output is a byte stream already.
#include "platform/standard_output.h"

namespace lumeno::platform {

bool UseBinaryStandardOutput() { return true; }

}  // namespace lumeno::platform
