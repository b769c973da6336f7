// Environment variables.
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

}  // namespace lumeno::platform
