// Modules and shared libraries: where code lives, the process-wide library
// search directory, and loading, resolving and releasing libraries.
//
// Paths are UTF-8. A failed call returns an empty string or null.
#pragma once

#include <string>

namespace lumeno::platform {

// The path separator of this platform's file names.
char PathSeparator();

// The full path of the module (executable or shared library) that holds
// `address`; empty when it cannot be told.
std::string ModulePathOf(const void* address);

// The full path of the running executable; empty when it cannot be told.
std::string ExecutablePath();

// The process-wide library search directory: a folder that LoadLibrary()
// tries first for a bare file name. Empty means none (the system's default
// search order). SetLibrarySearchDirectory returns false on failure.
std::string LibrarySearchDirectory();
bool SetLibrarySearchDirectory(const std::string& directory);

struct Library;  // backend-defined handle

// Loads a shared library. A name without a separator is looked up in the
// library search directory first, then by the system's own search.
Library* LoadLibrary(const std::string& path);

// Loads a library by a bare file name through the system's own search
// alone, never from the library search directory: on POSIX the dynamic
// linker's (LD_LIBRARY_PATH, run paths, its cache and default folders), on
// Windows the system folder.
Library* LoadSystemLibrary(const std::string& name);

// Resolves an exported symbol; null when it is missing.
void* ResolveSymbol(Library* library, const char* name);

// Drops one load of the library; null is ignored.
void ReleaseLibrary(Library* library);

}  // namespace lumeno::platform
