// Windows environment: GetEnvironmentVariableW and SetEnvironmentVariableW,
// converted from and to UTF-8. Contract: a name that is null, empty or holds
// '=' is refused with Failed/false, as is a name or value that is not valid
// UTF-8. This is the process's Windows environment, the one that children
// started by CreateProcessW inherit; the C runtime keeps a copy of its own
// (getenv) that these calls do not change. Not safe against another thread
// changing the environment at the same moment.
//
// SystemLibraryFolder() takes SystemRoot only when it is an absolute path: a
// drive and a separator (C:\Windows) or a UNC path (\\host\share). Anything
// else ("", Windows, \Windows, C:Windows) names a place relative to the
// current drive or folder, where whoever can write that drive's root plants
// a DLL; then, as when SystemRoot is missing, GetSystemDirectoryW tells the
// folder.
#include "platform/environment.h"

#include <windows.h>

#include "platform/text_win32.h"
#include "platform/environment_backend.h"

namespace lumeno::platform {

EnvironmentResult detail::ReadCheckedEnvironment(const char* name, std::string* value) {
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

bool detail::SetCheckedEnvironment(const char* name, const char* value) {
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

namespace {

bool Separator(char c) { return c == '\\' || c == '/'; }

bool AbsolutePath(const std::string& path) {
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && Separator(path[2]);
  const bool unc = path.size() >= 3 && Separator(path[0]) && Separator(path[1]) && !Separator(path[2]);
  return drive || unc;
}

// GetSystemDirectoryW's answer, or false.
bool SystemDirectory(std::string* folder) {
  try {
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
      const UINT length = GetSystemDirectoryW(wide.data(), static_cast<UINT>(wide.size()));
      if (length == 0) return false;
      if (length < wide.size()) return detail::Narrow(wide.data(), length, folder);
      wide.resize(length);  // too small: `length` counts the terminator
    }
  } catch (...) {
    return false;
  }
}

}  // namespace

bool SystemLibraryFolder(std::string* folder) {
  if (folder == nullptr) return false;
  try {
    std::string root;
    if (ReadEnvironment("SystemRoot", &root) == EnvironmentResult::Found && AbsolutePath(root)) {
      while (Separator(root.back())) root.pop_back();
      *folder = root + "\\System32";
      return true;
    }
    std::string system;
    if (!SystemDirectory(&system)) return false;
    while (!system.empty() && Separator(system.back())) system.pop_back();
    if (!AbsolutePath(system + "\\")) return false;
    folder->swap(system);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace lumeno::platform
