// Environment variables, and the system's folder that they locate.
#pragma once

#include <string>

namespace lumeno::platform {

enum class EnvironmentResult { Found, NotSet, Failed };

// Reads `name` into `value` (UTF-8).
EnvironmentResult ReadEnvironment(const char* name, std::string* value);

// Sets `name` to `value` (UTF-8) for this process and the children it starts
// from then on; a null `value` removes the variable. False on failure.
// Not safe while another thread reads or writes the environment.
bool SetEnvironment(const char* name, const char* value);

// The folder that holds the system's own libraries (UTF-8, an absolute path
// without a trailing separator), where the loader looks for a library that
// the system provides. Windows: System32 under SystemRoot when SystemRoot
// is an absolute path, otherwise the system's own answer; a missing, empty
// or relative SystemRoot never makes the folder relative to the current
// drive or folder. POSIX has no such folder (the dynamic linker's search
// takes its place): false. False too when the system does not tell.
bool SystemLibraryFolder(std::string* folder);

}  // namespace lumeno::platform
