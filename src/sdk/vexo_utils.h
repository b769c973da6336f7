// Finds, loads and checks the Vexo SDK library, and creates its objects.
#pragma once

#include <memory>
#include <string>

#include "sdk/vexo_sdk.h"

namespace lumeno::platform {
struct Library;
}

namespace lumeno {

class vexoUtils {
 public:
  vexoUtils() = default;
  ~vexoUtils();  // releases the library when it is loaded
  vexoUtils(const vexoUtils&) = delete;
  vexoUtils& operator=(const vexoUtils&) = delete;

  // 0 loaded (or already loaded), kStatusNotFound library or entry point
  // not found, kStatusWrongSdkVersion library of the wrong version.
  // `libraryPath` may be empty.
  [[nodiscard]] int32_t Load(const std::string& libraryPath);

  // kStatusNotFound without a loaded library, otherwise vexoCreateInstance's
  // status.
  [[nodiscard]] int32_t CreateInstance(const VexoGuid& iid, VexoObject** object) const;

  // The SDK library in the system folder, or empty.
  static std::string SystemLibraryPath();

  bool Loaded() const { return module != nullptr; }

  platform::Library* module = nullptr;
  VexoVersion version = {};
  VexoCreateInstanceProc createInstance = nullptr;
  VexoGetVersionProc getVersion = nullptr;
};

using VexoUtilsPtr = std::shared_ptr<vexoUtils>;

}  // namespace lumeno
