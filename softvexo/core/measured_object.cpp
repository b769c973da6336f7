#include "core/measured_object.h"

namespace softvexo {

MeasuredObject::MeasuredObject(const VexoProc* table, const VexoGuid& iid, const Controls& controls,
                               std::vector<VexoGuid> statisticTypes)
    : ObjectBase(table),
      controls_(controls),
      stats_(std::make_shared<StatisticsRecorder>(std::move(statisticTypes))),
      iid_(iid) {}

int32_t MeasuredObject::QueryInterface(const VexoGuid* iid, VexoObject** out) {
  if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
  *out = nullptr;
  int32_t scripted = controls_.FailStatus("QueryInterface");
  if (scripted < 0) return scripted;
  if (*iid == VEXO_IID_STATISTIC) {
    *out = NewStatisticObject(stats_, controls_, this);
    return scripted;
  }
  if (*iid == iid_) {
    *out = Share();
    return scripted;
  }
  return VEXO_STATUS_NOT_FOUND;
}

}  // namespace softvexo
