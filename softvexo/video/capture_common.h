// softvexo/video: the render-target and the display capture and all they
// need: the displays, frames and their surfaces, the synthetic pictures with
// their text lines and A/V flash, the process probe and the rules of the
// surface parameters. surface_params lives here, not in core, because it is
// built on frame.h's rectangles; the encoder includes it from here.
//
// What the render-target and the display capture share: their statistics,
// the state lock and its condition, the pacing of frames, the scripted grab
// time-outs, and the making of Frame objects from the rendered picture.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/measured_object.h"
#include "video/frame.h"
#include "video/picture.h"

namespace softvexo {

class CaptureBase : public MeasuredObject {
 protected:
  CaptureBase(const VexoProc* table, const VexoGuid& iid, const Controls& controls,
              std::vector<VexoGuid> statisticTypes);

  // CaptureFrameInit's common part, under mutex_: the source presents
  // `sourceFps` frames a second from now, delivered at the fixed rate
  // numerator / denominator (0: none), and grab_timeouts=N counts anew.
  void Begin(uint32_t sourceFps, uint32_t rateNumerator, uint32_t rateDenominator);

  // grab_timeouts=N: each of the first N grabs after Begin waits one frame
  // interval (at most until `deadline`) and answers grab_timeout_status.
  // Whether this grab is one of them; `lock` holds mutex_.
  bool ScriptedTimeout(std::unique_lock<std::mutex>& lock, Clock::time_point start, Clock::time_point deadline);

  // The `source` part of picture_ into the `destination` part of a new
  // surface: VEXO_STATUS_OUT_OF_MEMORY when it got no memory, FAIL when the
  // conversion failed. Producer only.
  [[nodiscard]] int32_t WriteSurface(VexoRect source, uint32_t fourcc, uint32_t width, uint32_t height, VexoRect destination,
                       Surface* surface);

  // The FRC_* statistics of `plan` under a fixed rate, for a grab that began
  // waiting at `start` and had its frame at `done`.
  void RecordRateCorrection(const FramePacer::Plan& plan, Clock::time_point start, Clock::time_point done);

  // A new Frame object (one reference) of `surface` as `plan`'s frame.
  VexoObject* NewFrame(Surface surface, const FramePacer::Plan& plan) const;

  std::mutex produceMutex_;  // taken before mutex_
  std::mutex mutex_;
  std::condition_variable changed_;

  bool initialised_ = false;
  uint64_t generation_ = 0;
  FramePacer pacer_;

  Picture picture_;  // used only by the producer

 private:
  const std::shared_ptr<SurfacePool> pool_;
  uint32_t timeoutsLeft_ = 0;
  SurfaceWriter writer_;  // used only by the producer
};

}  // namespace softvexo
