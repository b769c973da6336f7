// An SDK object that reports timing statistics (the captures, the encoder):
// it offers its own interface and VEXO_IID_STATISTIC.
#pragma once

#include <memory>
#include <vector>

#include "core/scripted_object.h"
#include "core/statistics.h"

namespace softvexo {

class MeasuredObject : public ScriptedObject {
 protected:
  // `statisticTypes`: what the recorder reports, in report order.
  MeasuredObject(const VexoProc* table, const VexoGuid& iid, const Controls& controls,
                 std::vector<VexoGuid> statisticTypes);

  // A new Statistic object over the recorder for VEXO_IID_STATISTIC, else
  // itself for its own identifier.
  VexoObject* Offer(const VexoGuid& iid) override;

  const std::shared_ptr<StatisticsRecorder> stats_;
};

}  // namespace softvexo
