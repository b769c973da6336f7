// POSIX environment. Contract: values are read and written as they are
// (UTF-8 by convention). A name that is null, empty or holds '=' is refused
// with Failed/false. Like getenv() and setenv() themselves, these are not
// safe against another thread changing the environment at the same moment.
// There is no system library folder: libraries that the system provides are
// found by the dynamic linker's search, so SystemLibraryFolder() is false
// and reads nothing.
#include "platform/environment.h"

#include <cstdlib>

#include "platform/environment_backend.h"

namespace lumeno::platform {

EnvironmentResult detail::ReadCheckedEnvironment(const char* name, std::string* value) {
  const char* found = std::getenv(name);
  if (found == nullptr) return EnvironmentResult::NotSet;
  try {
    value->assign(found);
  } catch (...) {
    return EnvironmentResult::Failed;
  }
  return EnvironmentResult::Found;
}

bool detail::SetCheckedEnvironment(const char* name, const char* value) {
  if (value == nullptr) return unsetenv(name) == 0;
  return setenv(name, value, 1) == 0;
}

bool SystemLibraryFolder(std::string*) { return false; }

}  // namespace lumeno::platform
