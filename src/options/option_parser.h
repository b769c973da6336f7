// The command line of the capture application.
#pragma once

#include <vector>

#include "options/session_options.h"

namespace lumeno {

// What the command line sets for the whole process rather than for one
// session; the last occurrence on the whole command line decides.
struct ProcessSettings {
  // An accepted "-debug_info" stores its level in debugLevel (at once, so
  // that the usage text of a later rejection follows it) and silences
  // FFmpeg's own log, which whoever owns FFmpeg does (QuietFfmpegLog).
  bool debugLevelGiven = false;
};

// Parses argv[1..argc-1] into one record per "-next" segment, appended to
// `sessions`, and what holds for the whole process into `process` (where
// given), also when the command line is rejected after it. Returns false
// when the command line is rejected; the usage text has then been printed
// where the option calls for it.
bool ParseOptions(const char* const* argv, int argc, std::vector<SessionOptions>& sessions,
                  ProcessSettings* process = nullptr);

// Prints the help text to standard error; `programName` fills its first line.
void PrintUsage(const char* programName);

}  // namespace lumeno
