// Windows environment: GetEnvironmentVariableW and SetEnvironmentVariableW,
// converted from and to UTF-8. Contract: a name that is null, empty or holds
// '=' is refused with Failed/false, as is a name or value that is not valid
// UTF-8. This is the process's Windows environment, the one that children
// started by CreateProcessW inherit; the C runtime keeps a copy of its own
// (getenv) that these calls do not change. Not safe against another thread
// changing the environment at the same moment.
#include "platform/environment.h"

#include <windows.h>

#include <cstring>

#include "platform/text_win32.h"

namespace lumeno::platform {

namespace {

bool ValidName(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strchr(name, '=') == nullptr;
}

}  // namespace

EnvironmentResult ReadEnvironment(const char* name, std::string* value) {
  if (!ValidName(name) || value == nullptr) return EnvironmentResult::Failed;
  std::wstring wideName;
  if (!detail::Widen(name, &wideName)) return EnvironmentResult::Failed;
  try {
    std::wstring wide(64, L'\0');
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      const DWORD length =
          GetEnvironmentVariableW(wideName.c_str(), wide.data(), static_cast<DWORD>(wide.size()));
      if (length == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_ENVVAR_NOT_FOUND) return EnvironmentResult::NotSet;
        if (error != ERROR_SUCCESS) return EnvironmentResult::Failed;
        value->clear();  // set, and empty
        return EnvironmentResult::Found;
      }
      if (length < wide.size()) {
        std::string text;
        if (!detail::Narrow(wide.data(), length, &text)) return EnvironmentResult::Failed;
        value->swap(text);
        return EnvironmentResult::Found;
      }
      wide.resize(length);  // too small: `length` counts the terminator
    }
  } catch (...) {
    return EnvironmentResult::Failed;
  }
}

bool SetEnvironment(const char* name, const char* value) {
  if (!ValidName(name)) return false;
  std::wstring wideName;
  if (!detail::Widen(name, &wideName)) return false;
  if (value == nullptr) {
    if (SetEnvironmentVariableW(wideName.c_str(), nullptr)) return true;
    return GetLastError() == ERROR_ENVVAR_NOT_FOUND;  // removing an absent one is fine
  }
  std::wstring wideValue;
  if (!detail::Widen(value, &wideValue)) return false;
  return SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) != 0;
}

}  // namespace lumeno::platform
