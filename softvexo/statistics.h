// Timing statistics that objects record, and the Statistic objects that
// report them (VEXO_IID_STATISTIC).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "controls.h"
#include "object.h"

namespace softvexo {

class StatisticsRecorder {
 public:
  // `types` are the statistic types this object reports, in report order.
  explicit StatisticsRecorder(std::vector<VexoGuid> types);
  ~StatisticsRecorder();

  // One measured duration of `type`, in milliseconds.
  void Record(const VexoGuid& type, double milliseconds);

  std::vector<VexoGuid> Types() const;
  // Count, minimum, maximum, average (ms) and frequency (events per second
  // over the span from the first to the latest event) of `type`.
  StatisticValues Values(const VexoGuid& type) const;

 private:
  struct Series;
  mutable std::mutex lock_;
  std::vector<VexoGuid> types_;
  std::vector<Series> series_;
};

// A new Statistic object (one reference) over `recorder`, shaped by the
// statistic_types / unknown_statistic controls; keeps `owner` alive.
VexoObject* NewStatisticObject(std::shared_ptr<StatisticsRecorder> recorder, const Controls& controls,
                               ObjectBase* owner);

}  // namespace softvexo
