#include "video/capture_common.h"

#include <algorithm>

namespace softvexo {

CaptureBase::CaptureBase(const VexoProc* table, const VexoGuid& iid, const Controls& controls,
                         std::vector<VexoGuid> statisticTypes)
    : MeasuredObject(table, iid, controls, std::move(statisticTypes)), pool_(std::make_shared<SurfacePool>()) {}

void CaptureBase::Begin(uint32_t sourceFps, uint32_t rateNumerator, uint32_t rateDenominator) {
  initialised_ = true;
  ++generation_;
  const auto now = Clock::now();
  pacer_.Start(now, sourceFps);
  pacer_.SetFixedRate(rateNumerator, rateDenominator, now);
  timeoutsLeft_ = controls_.grabTimeouts;
}

bool CaptureBase::ScriptedTimeout(std::unique_lock<std::mutex>& lock, Clock::time_point start,
                                  Clock::time_point deadline) {
  if (timeoutsLeft_ == 0) return false;
  --timeoutsLeft_;
  auto interval = pacer_.Interval();
  if (interval <= Clock::duration::zero()) interval = std::chrono::milliseconds(16);
  const auto until = std::min(deadline, start + interval);
  while (initialised_ && Clock::now() < until) changed_.wait_until(lock, until);
  return true;
}

int32_t CaptureBase::WriteSurface(VexoRect source, uint32_t fourcc, uint32_t width, uint32_t height,
                                  VexoRect destination, Surface* surface) {
  *surface = NewSurface(*pool_, fourcc, width, height);
  if (writer_.Write(picture_, source, *surface, destination)) return VEXO_STATUS_OK;
  return surface->memory ? VEXO_STATUS_FAIL : VEXO_STATUS_OUT_OF_MEMORY;
}

void CaptureBase::RecordRateCorrection(const FramePacer::Plan& plan, Clock::time_point start,
                                       Clock::time_point done) {
  if (!pacer_.fixed()) return;
  stats_->Record(VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME, Milliseconds(done - start));
  if (plan.dub) stats_->Record(VEXO_STATISTIC_TYPE::FRC_DUB_FRAME, Milliseconds(pacer_.Interval()));
  for (uint64_t i = 0; i < plan.skips; ++i)
    stats_->Record(VEXO_STATISTIC_TYPE::FRC_SKIP_FRAME, 1000.0 / std::max(1u, pacer_.sourceFps()));
}

VexoObject* CaptureBase::NewFrame(Surface surface, const FramePacer::Plan& plan) const {
  return NewObject<Frame>(std::move(surface), Ticks90k(plan.stamp), plan.sourceFrame, controls_);
}

}  // namespace softvexo
