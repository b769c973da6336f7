// The SDK library is looked for, in order: at the caller's path, in the
// system's place for libraries, beside our own module, beside the host's
// executable, and on POSIX last in the process-wide library search directory
// (which the lumeno program points at its lib/ folder; on Windows it is the
// host's DLL directory, which is not ours to search). In every folder the 32
// name comes before the plain one. The order holds whatever the search
// directory is: StartStreaming points it at our own folder while it runs,
// and must find the library that EnumAudioDevices finds. The first file that
// loads decides: one of the wrong version is refused, not passed over for
// the next candidate.
#include "sdk/vexo_utils.h"

#include <cstdio>

#include "base/debug_print.h"
#include "base/status.h"
#include "platform/environment.h"
#include "platform/library.h"

namespace lumeno {
namespace {

// Only the Windows backend names its folders with a backslash; it alone has a
// system folder for libraries.
bool WindowsBackend() { return platform::PathSeparator() == '\\'; }

const char* LibraryName() { return WindowsBackend() ? "VEXO.dll" : "libvexo.so"; }
const char* Library32Name() { return WindowsBackend() ? "VEXO32.dll" : "libvexo32.so"; }

// Its address tells which module holds this loader: liblumeno.so, or the
// executable that links the loader in.
void OwnModuleAnchor() {}

// The folder of `path` with its trailing separator; empty when the path is
// unknown or has no folder part.
std::string FolderOf(const std::string& path) {
  const size_t cut = path.rfind(platform::PathSeparator());
  if (path.empty() || cut == std::string::npos) return {};
  return path.substr(0, cut + 1);
}

// `folder` ends in a separator; empty means none.
platform::Library* LoadFrom(const std::string& folder) {
  if (folder.empty()) return nullptr;
  if (platform::Library* library = platform::LoadLibrary(folder + Library32Name())) return library;
  return platform::LoadLibrary(folder + LibraryName());
}

platform::Library* LoadBeside(const std::string& modulePath) { return LoadFrom(FolderOf(modulePath)); }

platform::Library* LoadFromSearchDirectory() {
  if (WindowsBackend()) return nullptr;
  std::string folder = platform::LibrarySearchDirectory();
  if (!folder.empty() && folder.back() != platform::PathSeparator()) folder += platform::PathSeparator();
  return LoadFrom(folder);
}

// The system's own place for the library. On Windows that is the system
// folder. POSIX has no such folder: the dynamic linker's search takes its
// place, so the bare name is tried there, without the search directory.
platform::Library* LoadFromSystem() {
  if (!WindowsBackend()) return platform::LoadSystemLibrary(LibraryName());
  const std::string path = vexoUtils::SystemLibraryPath();
  return path.empty() ? nullptr : platform::LoadLibrary(path);
}

bool SupportedVersion(const VexoVersion& version) {
  return version.major == 0 && version.minor == 37 && version.patch >= 1;
}

}  // namespace

vexoUtils::~vexoUtils() {
  if (module) platform::ReleaseLibrary(module);
}

std::string vexoUtils::SystemLibraryPath() {
  std::string folder;
  if (platform::SystemLibraryFolder(&folder)) return folder + platform::PathSeparator() + LibraryName();
  // Only Windows has a system folder to miss.
  if (WindowsBackend()) DebugPrint(1, stderr, "Unable to find the system folder\n");
  return {};
}

int32_t vexoUtils::Load(const std::string& libraryPath) {
  if (module) return kStatusOk;

  platform::Library* library = libraryPath.empty() ? nullptr : platform::LoadLibrary(libraryPath);
  if (!library) library = LoadFromSystem();
  if (!library) library = LoadBeside(platform::ModulePathOf(reinterpret_cast<const void*>(&OwnModuleAnchor)));
  if (!library) library = LoadBeside(platform::ExecutablePath());
  if (!library) library = LoadFromSearchDirectory();
  if (!library) return kStatusNotFound;

  // A refused library leaves nothing behind: the object is empty again.
  auto refuse = [&](int32_t status) {
    platform::ReleaseLibrary(library);
    module = nullptr;
    version = {};
    createInstance = nullptr;
    getVersion = nullptr;
    return status;
  };

  module = library;
  getVersion = reinterpret_cast<VexoGetVersionProc>(platform::ResolveSymbol(module, kVexoGetVersionName));
  if (!getVersion) return refuse(kStatusNotFound);
  if (getVersion(&version) != VEXO_STATUS_OK || !SupportedVersion(version)) return refuse(kStatusWrongSdkVersion);
  createInstance = reinterpret_cast<VexoCreateInstanceProc>(platform::ResolveSymbol(module, kVexoCreateInstanceName));
  if (!createInstance) return refuse(kStatusNotFound);
  return kStatusOk;
}

int32_t vexoUtils::CreateInstance(const VexoGuid& iid, VexoObject** object) const {
  if (!module || !createInstance) return kStatusNotFound;
  // The SDK gets a pointer to our own copy of the identifier.
  const VexoGuid copy = iid;
  return createInstance(vexo::RuntimeVersion, &copy, object);
}

}  // namespace lumeno
