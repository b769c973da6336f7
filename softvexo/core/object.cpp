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

}  // namespace softvexo
