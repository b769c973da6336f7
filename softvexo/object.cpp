#include "object.h"

namespace softvexo {

int32_t ObjectBase::QueryInterface(const VexoGuid* iid, VexoObject** out) {
  if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
  *out = nullptr;
  return VEXO_STATUS_NOT_FOUND;
}

}  // namespace softvexo
