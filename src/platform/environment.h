// Environment variables.
#pragma once

#include <string>

namespace lumeno::platform {

enum class EnvironmentResult { Found, NotSet, Failed };

// Reads `name` into `value` (UTF-8).
EnvironmentResult ReadEnvironment(const char* name, std::string* value);

}  // namespace lumeno::platform
