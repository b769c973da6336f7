#include "core/scripted_object.h"

namespace softvexo {

int32_t ScriptedObject::QueryInterface(const VexoGuid* iid, VexoObject** out) {
  if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
  *out = nullptr;
  const int32_t scripted = controls_.FailStatus("QueryInterface");
  if (scripted < 0) return scripted;
  *out = Offer(*iid);
  return *out ? scripted : VEXO_STATUS_NOT_FOUND;
}

VexoObject* ScriptedObject::Offer(const VexoGuid& iid) { return own_ && iid == *own_ ? Share() : nullptr; }

}  // namespace softvexo
