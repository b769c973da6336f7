// POSIX modules and shared libraries, through the dynamic loader. Contract:
// - ModulePathOf() asks dladdr() for the object that holds the address and
//   always answers with an absolute path; the main program is answered with
//   ExecutablePath(), as the loader only knows it by argv[0].
// - ExecutablePath() reads /proc/self/exe.
// - The library search directory is our own process-wide value: the loader of
//   the system knows no such thing. LoadLibrary() tries "<dir>/<name>" for a
//   name without '/' and then the loader's own search; LoadSystemLibrary()
//   only the latter.
// - Libraries load with RTLD_NOW | RTLD_LOCAL, so a missing symbol shows at
//   load time and nothing leaks into the global namespace.
#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

namespace lumeno::platform {

struct Library {
  void* handle = nullptr;
};

namespace {

struct SearchDirectory {
  std::mutex lock;
  std::string directory;
};

// Never destroyed: a detached thread may load a library while the process exits.
SearchDirectory& Search() {
  static SearchDirectory* search = new SearchDirectory();
  return *search;
}

// `name` made absolute: through the file system while the file exists,
// otherwise against the current directory.
std::string Absolute(const char* name) {
  if (name[0] == '/') return name;
  char resolved[PATH_MAX];
  if (realpath(name, resolved) != nullptr) return resolved;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return std::string();
  return std::string(cwd) + "/" + name;
}

Library* Open(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  auto* library = new (std::nothrow) Library();
  if (library == nullptr) {
    dlclose(handle);
    return nullptr;
  }
  library->handle = handle;
  return library;
}

}  // namespace

char PathSeparator() { return '/'; }

std::string ModulePathOf(const void* address) {
  if (address == nullptr) return std::string();
  try {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
      return std::string();
    }
    // The main program's link map has an empty name.
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
      return ExecutablePath();
    }
    return Absolute(map->l_name);
  } catch (...) {
    return std::string();
  }
}

std::string ExecutablePath() {
  try {
    std::string path(256, '\0');
    for (;;) {
      const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
      if (length < 0) return std::string();
      if (static_cast<size_t>(length) < path.size()) {
        path.resize(static_cast<size_t>(length));
        return path;
      }
      path.resize(path.size() * 2);  // cut: try again with more room
    }
  } catch (...) {
    return std::string();
  }
}

std::string LibrarySearchDirectory() {
  try {
    std::lock_guard<std::mutex> guard(Search().lock);
    return Search().directory;
  } catch (...) {
    return std::string();
  }
}

bool SetLibrarySearchDirectory(const std::string& directory) {
  try {
    std::string copy = directory;
    std::lock_guard<std::mutex> guard(Search().lock);
    Search().directory.swap(copy);
    return true;
  } catch (...) {
    return false;
  }
}

Library* LoadLibrary(const std::string& path) {
  if (path.empty()) return nullptr;
  try {
    if (path.find('/') == std::string::npos) {
      const std::string directory = LibrarySearchDirectory();
      if (!directory.empty()) {
        if (Library* library = Open(directory + "/" + path)) return library;
      }
    }
    return Open(path);
  } catch (...) {
    return nullptr;
  }
}

Library* LoadSystemLibrary(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  try {
    return Open(name);
  } catch (...) {
    return nullptr;
  }
}

void* ResolveSymbol(Library* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library->handle, name);
}

void ReleaseLibrary(Library* library) {
  if (library == nullptr) return;
  dlclose(library->handle);
  delete library;
}

}  // namespace lumeno::platform
