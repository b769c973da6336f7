// An SDK object whose QueryInterface the test controls script: the null
// checks, then fail=QueryInterface (a negative status is answered as it is,
// a positive one after the work), then what the object offers for the
// identifier. The core, the displays, the bitstreams, the captures and the
// encoder are such objects.
#pragma once

#include "core/controls.h"
#include "core/object.h"

namespace softvexo {

class ScriptedObject : public ObjectBase {
 public:
  [[nodiscard]] int32_t QueryInterface(const VexoGuid* iid, VexoObject** out) final;

 protected:
  // `own`: the identifier for which the object hands out itself (null:
  // none; the object may still offer others through Offer).
  ScriptedObject(const VexoProc* table, const Controls& controls, const VexoGuid* own)
      : ObjectBase(table), controls_(controls), own_(own) {}

  // A new reference of what the object offers for `iid`, or null for
  // VEXO_STATUS_NOT_FOUND. By default itself for its own identifier.
  virtual VexoObject* Offer(const VexoGuid& iid);

  const Controls controls_;

 private:
  const VexoGuid* const own_;
};

}  // namespace softvexo
