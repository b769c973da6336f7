#include "core/statistics.h"

#include <algorithm>
#include <chrono>

namespace softvexo {

struct StatisticsRecorder::Series {
  int64_t count = 0;
  double minimum = 0;
  double maximum = 0;
  double total = 0;
  std::chrono::steady_clock::time_point first;
  std::chrono::steady_clock::time_point latest;
};

StatisticsRecorder::StatisticsRecorder(std::vector<VexoGuid> types)
    : types_(std::move(types)), series_(types_.size()) {}

StatisticsRecorder::~StatisticsRecorder() = default;

void StatisticsRecorder::Record(const VexoGuid& type, double milliseconds) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find(types_.begin(), types_.end(), type);
  if (it == types_.end()) return;
  Series& s = series_[size_t(it - types_.begin())];
  if (s.count == 0) {
    s.minimum = s.maximum = milliseconds;
    s.first = now;
  } else {
    s.minimum = std::min(s.minimum, milliseconds);
    s.maximum = std::max(s.maximum, milliseconds);
  }
  s.total += milliseconds;
  s.latest = now;
  ++s.count;
}

std::vector<VexoGuid> StatisticsRecorder::Types() const {
  std::lock_guard<std::mutex> guard(lock_);
  return types_;
}

StatisticValues StatisticsRecorder::Values(const VexoGuid& type) const {
  StatisticValues values{};
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find(types_.begin(), types_.end(), type);
  if (it == types_.end()) return values;
  const Series& s = series_[size_t(it - types_.begin())];
  if (s.count == 0) return values;
  values.count = s.count;
  values.minimum = s.minimum;
  values.maximum = s.maximum;
  values.average = s.total / double(s.count);
  // n events over a span have n - 1 intervals; one event has no rate.
  double span = std::chrono::duration<double>(s.latest - s.first).count();
  if (s.count > 1 && span > 0) values.frequency = double(s.count - 1) / span;
  return values;
}

void StatisticsRecorder::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  std::fill(series_.begin(), series_.end(), Series{});
}

bool StatisticsRecorder::Knows(const VexoGuid& type) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::find(types_.begin(), types_.end(), type) != types_.end();
}

// In none of the SDK's tables: what unknown_statistic=1 reports.
const VexoGuid kUnknownStatisticType = {0x5AF7D0E1, 0x0B3C, 0x4E2A, {0x9D, 0x61, 0x2C, 0x7E, 0x44, 0x18, 0xA3, 0x5B}};

std::vector<VexoGuid> ReportedStatisticTypes(std::vector<VexoGuid> natural, const Controls& controls) {
  std::vector<VexoGuid> types = natural;
  if (controls.statisticTypes >= 0) {
    size_t wanted = size_t(controls.statisticTypes);
    types.clear();
    for (size_t i = 0; i < wanted; ++i)
      types.push_back(natural.empty() ? kUnknownStatisticType : natural[i % natural.size()]);
  }
  if (controls.unknownStatisticType) {
    if (types.empty())
      types.push_back(kUnknownStatisticType);
    else
      types.back() = kUnknownStatisticType;
  }
  return types;
}

namespace {

class Statistic final : public ObjectBase {
 public:
  Statistic(std::shared_ptr<StatisticsRecorder> recorder, std::vector<VexoGuid> types, ObjectBase* owner)
      : ObjectBase(kTable), recorder_(std::move(recorder)), types_(std::move(types)), owner_(owner) {
    if (owner_) owner_->AddRef();
  }
  ~Statistic() override {
    if (owner_) owner_->Release();
  }

  [[nodiscard]] int32_t QueryInterface(const VexoGuid* iid, VexoObject** out) override {
    if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
    if (*iid == VEXO_IID_STATISTIC) {
      *out = Share();
      return VEXO_STATUS_OK;
    }
    *out = nullptr;
    return VEXO_STATUS_NOT_FOUND;
  }

  // A type the recorder does not keep: NOT_FOUND, values zeroed.
  [[nodiscard]] int32_t GetStatistic(const VexoGuid* type, StatisticValues* values) {
    if (!type || !values) return VEXO_STATUS_NULL_POINTER;
    *values = StatisticValues{};
    if (!recorder_->Knows(*type)) return VEXO_STATUS_NOT_FOUND;
    *values = recorder_->Values(*type);
    return VEXO_STATUS_OK;
  }

  [[nodiscard]] int32_t GetStatisticTypes(VexoGuid* types, uint32_t capacity, uint32_t* count) {
    if (!count) return VEXO_STATUS_NULL_POINTER;
    uint32_t needed = static_cast<uint32_t>(types_.size());
    // An empty list fits any array, even none.
    if (needed > 0 && (!types || capacity < needed)) {
      *count = needed;
      return VEXO_STATUS_BUFFER_TOO_SMALL;
    }
    std::copy(types_.begin(), types_.end(), types);
    *count = needed;
    return VEXO_STATUS_OK;
  }

  [[nodiscard]] int32_t ResetStatistics() {
    recorder_->Reset();
    return VEXO_STATUS_OK;
  }

  static const VexoProc kTable[];

 private:
  std::shared_ptr<StatisticsRecorder> recorder_;
  std::vector<VexoGuid> types_;
  ObjectBase* owner_;
};

const VexoProc Statistic::kTable[] = {
    SV_UNKNOWN_ENTRIES(Statistic),
    SV_ENTRY(Statistic::GetStatistic),       // 3
    SV_ENTRY(Statistic::GetStatisticTypes),  // 4
    SV_ENTRY(Statistic::ResetStatistics),    // 5
};
static_assert(std::size(Statistic::kTable) == vexo::StatisticService::kEntries);

}  // namespace

VexoObject* NewStatisticObject(std::shared_ptr<StatisticsRecorder> recorder, const Controls& controls,
                               ObjectBase* owner) {
  if (!recorder) recorder = std::make_shared<StatisticsRecorder>(std::vector<VexoGuid>{});
  auto types = ReportedStatisticTypes(recorder->Types(), controls);
  return NewObject<Statistic>(std::move(recorder), std::move(types), owner);
}

}  // namespace softvexo
