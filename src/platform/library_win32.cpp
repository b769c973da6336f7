// Windows modules and DLLs. Contract:
// - ModulePathOf() asks GetModuleHandleExW(FROM_ADDRESS) for the module that
//   holds the address (without taking a reference) and GetModuleFileNameW for
//   its path, which is always absolute; ExecutablePath() is the path of the
//   process's own module.
// - The library search directory is the process's DLL directory
//   (SetDllDirectoryW/GetDllDirectoryW): the loader also searches it for the
//   imports of the DLLs it loads. An empty directory restores the default
//   search order (SetDllDirectoryW(NULL)). As the loader looks into the
//   executable's folder before the DLL directory, LoadLibrary() tries
//   "<dir>\<name>" itself first for a name without a folder part, then
//   LoadLibraryW(name). A relative path with a folder part is made absolute
//   against the current directory first, as the loader itself would search
//   for it in every folder of its search order.
// - Loading shows no error dialog: a missing DLL or import is only a failure.
#include "platform/library.h"

#include <windows.h>

#include <new>
#include <string>

#include "platform/text_win32.h"

// <windows.h> maps the name to LoadLibraryA/W; ours is the platform layer's.
#undef LoadLibrary

namespace lumeno::platform {

struct Library {
  HMODULE module = nullptr;
};

namespace {

// GetModuleFileNameW into UTF-8, growing the buffer while the path is cut.
std::string ModuleFileName(HMODULE module) {
  try {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) return std::string();
      if (length < path.size()) {
        path.resize(length);
        return detail::NarrowOrEmpty(path);
      }
      if (path.size() >= 32768) return std::string();  // longer than any Windows path
      path.resize(path.size() * 2);
    }
  } catch (...) {
    return std::string();
  }
}

bool HasFolderPart(const std::string& path) {
  return path.find_first_of("\\/:") != std::string::npos;
}

// "C:\..." or "\\server\...": the forms LOAD_WITH_ALTERED_SEARCH_PATH is meant for.
bool IsAbsolute(const std::string& path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && path[1] == ':' && separator(path[2])) return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

// `path` made absolute against the current directory; empty on failure.
std::string FullPath(const std::string& path) {
  std::wstring wide;
  if (!detail::Widen(path, &wide)) return std::string();
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::string();
    if (length < full.size()) {
      full.resize(length);
      return detail::NarrowOrEmpty(full);
    }
    full.resize(length);  // too small: `length` counts the terminator
  }
}

Library* Open(const std::string& path, DWORD flags) {
  std::wstring wide;
  if (!detail::Widen(path, &wide)) return nullptr;
  DWORD previousMode = 0;
  const bool quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode) != 0;
  HMODULE module =
      flags == 0 ? LoadLibraryW(wide.c_str()) : LoadLibraryExW(wide.c_str(), nullptr, flags);
  if (quiet) SetThreadErrorMode(previousMode, nullptr);
  if (module == nullptr) return nullptr;
  auto* library = new (std::nothrow) Library();
  if (library == nullptr) {
    FreeLibrary(module);
    return nullptr;
  }
  library->module = module;
  return library;
}

}  // namespace

char PathSeparator() { return '\\'; }

std::string ModulePathOf(const void* address) {
  if (address == nullptr) return std::string();
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return std::string();
  }
  return ModuleFileName(module);
}

std::string ExecutablePath() { return ModuleFileName(nullptr); }

std::string LibrarySearchDirectory() {
  try {
    std::wstring directory(MAX_PATH, L'\0');
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      const DWORD length = GetDllDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
      if (length == 0) return std::string();  // none set, or failure
      if (length < directory.size()) {
        directory.resize(length);
        return detail::NarrowOrEmpty(directory);
      }
      directory.resize(length + 1);  // too small: `length` counts the terminator
    }
  } catch (...) {
    return std::string();
  }
}

bool SetLibrarySearchDirectory(const std::string& directory) {
  if (directory.empty()) return SetDllDirectoryW(nullptr) != 0;
  std::wstring wide;
  if (!detail::Widen(directory, &wide)) return false;
  return SetDllDirectoryW(wide.c_str()) != 0;
}

Library* LoadLibrary(const std::string& path) {
  if (path.empty()) return nullptr;
  try {
    if (!HasFolderPart(path)) {
      const std::string directory = LibrarySearchDirectory();
      if (!directory.empty()) {
        std::string candidate = directory;
        if (candidate.back() != '\\' && candidate.back() != '/') candidate += '\\';
        candidate += path;
        // Its own imports are searched for in its folder too.
        const DWORD flags = IsAbsolute(candidate) ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
        if (Library* library = Open(candidate, flags)) return library;
      }
      return Open(path, 0);
    }
    // The loader would look for a relative path in every folder of its
    // search order; like a file name, it means the current directory.
    if (IsAbsolute(path)) return Open(path, LOAD_WITH_ALTERED_SEARCH_PATH);
    const std::string full = FullPath(path);
    return full.empty() ? nullptr : Open(full, LOAD_WITH_ALTERED_SEARCH_PATH);
  } catch (...) {
    return nullptr;
  }
}

Library* LoadSystemLibrary(const std::string& name) {
  if (name.empty() || HasFolderPart(name)) return nullptr;
  try {
    return Open(name, LOAD_LIBRARY_SEARCH_SYSTEM32);
  } catch (...) {
    return nullptr;
  }
}

void* ResolveSymbol(Library* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(library->module, name));
}

void ReleaseLibrary(Library* library) {
  if (library == nullptr) return;
  FreeLibrary(library->module);
  delete library;
}

}  // namespace lumeno::platform
