#include "core/object.h"

namespace softvexo {

int32_t ObjectBase::QueryInterface(const VexoGuid* iid, VexoObject** out) {
  if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
  *out = nullptr;
  return VEXO_STATUS_NOT_FOUND;
}

int32_t ObjectBase::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  return VEXO_STATUS_OK;
}

void ReleaseObject(VexoObject* object) {
  if (object) ObjectBase::FromObject(object)->Release();
}

void ReplaceObject(VexoObject** held, VexoObject* object) {
  VexoObject* old = *held;
  *held = object ? ShareObject(object) : nullptr;
  ReleaseObject(old);
}

}  // namespace softvexo
