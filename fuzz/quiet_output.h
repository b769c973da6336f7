// What the fuzz targets need from the system, with one sibling per system:
// quiet_output_posix.cpp and quiet_output_win32.cpp.
#pragma once

#include <cstdio>
#include <filesystem>

namespace fuzzing {

// A stream that swallows what is written to it (the null device), or null.
std::FILE* OpenNullSink();

// Sends the C stream stderr to `sink` without touching the file behind it:
// libFuzzer and the sanitizers keep writing their reports to it.
void QuietenStandardError(std::FILE* sink);

// A fresh folder of the target's own under the temporary folder (TMPDIR or
// the system's), named prefix-XXXXXX; empty on failure.
std::filesystem::path MakeTemporaryFolder(const char* prefix);

}  // namespace fuzzing
