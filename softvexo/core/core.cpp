#include "core/core.h"

#include "core/factory.h"

namespace softvexo {

Core::Core(const Controls& controls) : ScriptedObject(kTable, controls, &VEXO_IID_ICORE) {}

Core* Core::FromObject(VexoObject* object) { return ObjectOf<Core>(object); }

int32_t Core::GetAdapterId(uint64_t* adapterId) {
  const int32_t scripted = controls_.FailStatus("GetAdapterId");
  if (scripted < 0) return scripted;
  if (!adapterId) return VEXO_STATUS_NULL_POINTER;
  *adapterId = kSoftAdapterId;
  return scripted;
}

int32_t Core::GetAdapterName(const char16_t** name) {
  const int32_t scripted = controls_.FailStatus("GetAdapterName");
  if (scripted < 0) return scripted;
  if (!name) return VEXO_STATUS_NULL_POINTER;
  *name = kSoftAdapterName;
  return scripted;
}

int32_t Core::SetOption(uint32_t option, uint64_t value) {
  const int32_t scripted = controls_.FailStatus("SetOption");
  if (scripted < 0) return scripted;
  std::lock_guard<std::mutex> guard(lock_);
  options_[option] = value;
  return scripted;
}

int32_t Core::GetOption(uint32_t option, uint64_t* value) {
  const int32_t scripted = controls_.FailStatus("GetOption");
  if (scripted < 0) return scripted;
  if (!value) return VEXO_STATUS_NULL_POINTER;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = options_.find(option);
  if (it == options_.end()) return VEXO_STATUS_NOT_FOUND;
  *value = it->second;
  return scripted;
}

const VexoProc Core::kTable[] = {
    SV_UNKNOWN_ENTRIES(Core),
    SV_ENTRY(Core::GetAdapterId),    // 3
    SV_ENTRY(Core::GetAdapterName),  // 4
    SV_ENTRY(Core::SetOption),       // 5
    SV_ENTRY(Core::GetOption),       // 6
};
static_assert(std::size(Core::kTable) == vexo::CoreService::kEntries);

[[nodiscard]] int32_t CreateCore(const Controls& controls, VexoObject** out) {
  *out = NewObject<Core>(controls);
  return VEXO_STATUS_OK;
}

}  // namespace softvexo
