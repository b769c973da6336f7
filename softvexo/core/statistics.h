// Timing statistics that objects record, and the Statistic objects that
// report them (VEXO_IID_STATISTIC).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/controls.h"
#include "core/object.h"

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
  // Whether `type` is one of this recorder's types.
  bool Knows(const VexoGuid& type) const;
  // Forgets every recorded duration; the types stay.
  void Reset();

 private:
  struct Series;
  mutable std::mutex lock_;
  std::vector<VexoGuid> types_;
  std::vector<Series> series_;
};

// A statistic type that is in no table (reported under unknown_statistic=1).
extern const VexoGuid kUnknownStatisticType;

// The types a Statistic object reports for a recorder with `natural` types:
// statistic_types=N repeats or trims them to N (unknown types when there are
// none); unknown_statistic=1 then makes the last one kUnknownStatisticType
// (or adds it to an empty list).
std::vector<VexoGuid> ReportedStatisticTypes(std::vector<VexoGuid> natural, const Controls& controls);

// A new Statistic object (one reference) over `recorder`, shaped by the
// statistic_types / unknown_statistic controls; keeps `owner` alive.
VexoObject* NewStatisticObject(std::shared_ptr<StatisticsRecorder> recorder, const Controls& controls,
                               ObjectBase* owner);

}  // namespace softvexo
