// Internal to the platform layer: what each system's environment backend
// gives environment_common.cpp, which refuses a bad name (null, empty, or
// holding '=') the same way on every system before it calls them.
#pragma once

#include <string>

#include "platform/environment.h"

namespace lumeno::platform::detail {

// ReadEnvironment() for a valid name and a non-null `value`.
EnvironmentResult ReadCheckedEnvironment(const char* name, std::string* value);

// SetEnvironment() for a valid name.
bool SetCheckedEnvironment(const char* name, const char* value);

}  // namespace lumeno::platform::detail
