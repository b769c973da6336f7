// An SDK object that reports timing statistics (the captures, the encoder):
// it offers its own interface and VEXO_IID_STATISTIC.
#pragma once

#include <memory>
#include <vector>

#include "core/controls.h"
#include "core/object.h"
#include "core/statistics.h"

namespace softvexo {

class MeasuredObject : public ObjectBase {
 public:
  // After the scripted fail=QueryInterface: `iid` itself, or a new Statistic
  // object over the recorder.
  int32_t QueryInterface(const VexoGuid* iid, VexoObject** out) override;

 protected:
  // `statisticTypes`: what the recorder reports, in report order.
  MeasuredObject(const VexoProc* table, const VexoGuid& iid, const Controls& controls,
                 std::vector<VexoGuid> statisticTypes);

  const Controls controls_;
  const std::shared_ptr<StatisticsRecorder> stats_;

 private:
  const VexoGuid iid_;
};

}  // namespace softvexo
