#include "core/measured_object.h"

namespace softvexo {

MeasuredObject::MeasuredObject(const VexoProc* table, const VexoGuid& iid, const Controls& controls,
                               std::vector<VexoGuid> statisticTypes)
    : ScriptedObject(table, controls, &iid),
      stats_(std::make_shared<StatisticsRecorder>(std::move(statisticTypes))) {}

VexoObject* MeasuredObject::Offer(const VexoGuid& iid) {
  if (iid == VEXO_IID_STATISTIC) return NewStatisticObject(stats_, controls_, this);
  return ScriptedObject::Offer(iid);
}

}  // namespace softvexo
