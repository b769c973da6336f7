// The checks that every system's environment makes alike: a name that is
// null, empty or holds '=' is refused with Failed/false.
#include <cstring>

#include "platform/environment.h"
#include "platform/environment_backend.h"

namespace lumeno::platform {

namespace {

bool ValidName(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strchr(name, '=') == nullptr;
}

}  // namespace

EnvironmentResult ReadEnvironment(const char* name, std::string* value) {
  if (!ValidName(name) || value == nullptr) return EnvironmentResult::Failed;
  return detail::ReadCheckedEnvironment(name, value);
}

bool SetEnvironment(const char* name, const char* value) {
  if (!ValidName(name)) return false;
  return detail::SetCheckedEnvironment(name, value);
}

}  // namespace lumeno::platform
