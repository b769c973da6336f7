// The command line of the capture application.
#pragma once

#include <vector>

#include "options/session_options.h"

namespace lumeno {

// Parses argv[1..argc-1] into one record per "-next" segment, appended to
// `sessions`. Returns false when the command line is rejected; the usage
// text has then been printed where the option calls for it.
bool ParseOptions(const char* const* argv, int argc, std::vector<SessionOptions>& sessions);

// Prints the help text to standard error; `programName` fills its first line.
void PrintUsage(const char* programName);

}  // namespace lumeno
