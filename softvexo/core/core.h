// The core object (VEXO_IID_ICORE): the "adapter" that captures and the
// encoder share. softvexo runs on the CPU, so it holds little: an adapter id
// and name, and a small option store.
#pragma once

#include <map>
#include <mutex>

#include "core/scripted_object.h"

namespace softvexo {

// The adapter that softvexo reports everywhere (RenderTargetInfo, core).
inline constexpr uint64_t kSoftAdapterId = 0x50F7'0000'0001ull;
inline constexpr char16_t kSoftAdapterName[] = u"softvexo CPU adapter";

class Core final : public ScriptedObject {
 public:
  explicit Core(const Controls& controls);

  // The Core behind `object`, or null when it is not one of softvexo's.
  static Core* FromObject(VexoObject* object);

  [[nodiscard]] int32_t GetAdapterId(uint64_t* adapterId);
  [[nodiscard]] int32_t GetAdapterName(const char16_t** name);
  [[nodiscard]] int32_t SetOption(uint32_t option, uint64_t value);
  // An option never set: VEXO_STATUS_NOT_FOUND.
  [[nodiscard]] int32_t GetOption(uint32_t option, uint64_t* value);

  static const VexoProc kTable[];

 private:
  std::mutex lock_;
  std::map<uint32_t, uint64_t> options_;
};

}  // namespace softvexo
