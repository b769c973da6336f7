// The display capture (VEXO_IID_IDTCAPTURE, DtCaptureService).
//
// Behaviour:
// - CaptureFrameInit names one of softvexo's displays and a core. Zeros are
//   filled in: the source rectangle is the whole display, the fourcc RGB4,
//   the allocation (surface) size that of the source rectangle, the
//   destination rectangle the whole surface (also when only its height is
//   0), the frame rate the display's. GetCaptureParams reports them so.
// - The display refreshes at display_fps (60); each refresh is a new
//   desktop picture (picture.h). GrabFrame takes the newest refresh not
//   delivered yet or waits for the next, up to its time-out
//   (VEXO_STATUS_NO_NEW_FRAME). A frame rate in the parameters makes the
//   capture deliver at that fixed rate (FRC_* statistics), as the
//   render-target capture does.
// - grab_timeouts=N and grab_timeout_status act as for the render-target
//   capture.
// - fail=Op:s for Op in CaptureFrameInit, CaptureFrameReset, GrabFrame,
//   CaptureFrameShutdown, GetFrameRate, GetCaptureParams, QueryInterface,
//   and Lock, Unlock of its frames.
#include <condition_variable>
#include <mutex>

#include "core.h"
#include "display.h"
#include "factory.h"
#include "frame.h"
#include "picture.h"
#include "statistics.h"

namespace softvexo {
namespace {

constexpr uint32_t kMaxSurfaceSide = 8192;

class DesktopCapture final : public ObjectBase {
 public:
  explicit DesktopCapture(const Controls& controls)
      : ObjectBase(kTable),
        controls_(controls),
        stats_(std::make_shared<StatisticsRecorder>(std::vector<VexoGuid>{
            VEXO_STATISTIC_TYPE::TOTAL_CAPTURE, VEXO_STATISTIC_TYPE::SYNC_WAITING, VEXO_STATISTIC_TYPE::PROCESSING,
            VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME, VEXO_STATISTIC_TYPE::FRC_SKIP_FRAME,
            VEXO_STATISTIC_TYPE::FRC_DUB_FRAME, VEXO_STATISTIC_TYPE::RESET})),
        pool_(std::make_shared<SurfacePool>()) {}

  ~DesktopCapture() override { ReleaseObjects(); }

  int32_t QueryInterface(const VexoGuid* iid, VexoObject** out) override {
    if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
    *out = nullptr;
    int32_t scripted = controls_.FailStatus("QueryInterface");
    if (scripted < 0) return scripted;
    if (*iid == VEXO_IID_STATISTIC) {
      *out = NewStatisticObject(stats_, controls_, this);
      return scripted;
    }
    if (*iid == VEXO_IID_IDTCAPTURE) {
      *out = Share();
      return scripted;
    }
    return VEXO_STATUS_NOT_FOUND;
  }

  int32_t CaptureFrameInit(const DesktopCaptureParams* params) {
    int32_t scripted = controls_.FailStatus("CaptureFrameInit");
    if (scripted < 0) return scripted;
    if (!params) return VEXO_STATUS_NULL_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    if (initialised_) return VEXO_STATUS_ALREADY_INITIALIZED;
    DesktopCaptureParams effective;
    if (int32_t status = Configure(*params, &effective)) return status;
    Adopt(effective);
    initialised_ = true;
    ++generation_;
    const auto now = Clock::now();
    pacer_.Start(now, display_.refreshRate);
    pacer_.SetFixedRate(fixedNumerator_, fixedDenominator_, now);
    timeoutsLeft_ = controls_.grabTimeouts;
    return scripted;
  }

  int32_t CaptureFrameReset(const DesktopCaptureParams* params) {
    int32_t scripted = controls_.FailStatus("CaptureFrameReset");
    if (scripted < 0) return scripted;
    if (!params) return VEXO_STATUS_NULL_POINTER;
    const auto start = Clock::now();
    std::lock_guard<std::mutex> guard(mutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    DesktopCaptureParams given = *params;
    // A reset may leave the display and the core out: they stay.
    if (!given.display) given.display = params_.display;
    if (!given.core) given.core = params_.core;
    DesktopCaptureParams effective;
    if (int32_t status = Configure(given, &effective)) return status;
    const uint32_t refresh = display_.refreshRate;
    Adopt(effective);
    ++generation_;
    if (display_.refreshRate != refresh) pacer_.Start(Clock::now(), display_.refreshRate);
    pacer_.SetFixedRate(fixedNumerator_, fixedDenominator_, Clock::now());
    changed_.notify_all();
    stats_->Record(VEXO_STATISTIC_TYPE::RESET, Milliseconds(Clock::now() - start));
    return scripted;
  }

  int32_t GrabFrame(VexoObject** frame, uint32_t timeoutMs) {
    const auto start = Clock::now();
    int32_t scripted = controls_.FailStatus("GrabFrame");
    if (scripted < 0) return scripted;
    if (!frame) return VEXO_STATUS_NULL_POINTER;
    *frame = nullptr;
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> producer(produceMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    if (timeoutsLeft_ > 0) {
      --timeoutsLeft_;
      auto interval = pacer_.Interval();
      if (interval <= Clock::duration::zero()) interval = std::chrono::milliseconds(16);
      const auto until = std::min(deadline, start + interval);
      while (initialised_ && Clock::now() < until) changed_.wait_until(lock, until);
      return controls_.grabTimeoutStatus;
    }

    for (;;) {
      if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
      const auto now = Clock::now();
      const FramePacer::Plan plan = pacer_.Next(now);
      if (!plan.possible || plan.due > now) {
        if (now >= deadline) return VEXO_STATUS_NO_NEW_FRAME;
        changed_.wait_until(lock, plan.possible ? std::min(plan.due, deadline) : deadline);
        continue;
      }
      const DesktopCaptureParams p = params_;
      const DisplayInfo display = display_;
      const uint64_t generation = generation_;
      lock.unlock();
      const auto making = Clock::now();
      renderer_.Render(picture_, display.width, display.height, display.number, plan.sourceFrame,
                       uint64_t(Ticks90k(plan.stamp) / 90), p.mouseMode == VEXO_MOUSE_MODE_BLEND);
      Surface surface = NewSurface(*pool_, p.outputFourcc, p.allocWidth, p.allocHeight);
      const bool written = writer_.Write(picture_, p.sourceRect, surface, p.destinationRect);
      const auto done = Clock::now();
      lock.lock();
      if (!written) return surface.memory ? VEXO_STATUS_FAIL : VEXO_STATUS_OUT_OF_MEMORY;
      if (generation != generation_) continue;
      pacer_.Commit(plan);
      stats_->Record(VEXO_STATISTIC_TYPE::SYNC_WAITING, Milliseconds(making - start));
      stats_->Record(VEXO_STATISTIC_TYPE::PROCESSING, Milliseconds(done - making));
      if (pacer_.fixed()) {
        stats_->Record(VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME, Milliseconds(done - start));
        if (plan.dub) stats_->Record(VEXO_STATISTIC_TYPE::FRC_DUB_FRAME, Milliseconds(pacer_.Interval()));
        for (uint64_t i = 0; i < plan.skips; ++i)
          stats_->Record(VEXO_STATISTIC_TYPE::FRC_SKIP_FRAME, 1000.0 / std::max(1u, pacer_.sourceFps()));
      }
      stats_->Record(VEXO_STATISTIC_TYPE::TOTAL_CAPTURE, Milliseconds(Clock::now() - start));
      *frame = (new Frame(std::move(surface), Ticks90k(plan.stamp), plan.sourceFrame, controls_.FailStatus("Lock"),
                          controls_.FailStatus("Unlock")))
                   ->Object();
      return scripted;
    }
  }

  int32_t CaptureFrameShutdown() {
    int32_t scripted = controls_.FailStatus("CaptureFrameShutdown");
    if (scripted < 0) return scripted;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!initialised_) return scripted;
    initialised_ = false;
    ++generation_;
    ReleaseObjects();
    changed_.notify_all();
    return scripted;
  }

  int32_t GetFrameRate(uint32_t* numerator, uint32_t* denominator) {
    int32_t scripted = controls_.FailStatus("GetFrameRate");
    if (scripted < 0) return scripted;
    if (!numerator || !denominator) return VEXO_STATUS_NULL_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    *numerator = params_.frameRateNumerator;
    *denominator = params_.frameRateDenominator;
    return scripted;
  }

  int32_t GetCaptureParams(DesktopCaptureParams* params) {
    int32_t scripted = controls_.FailStatus("GetCaptureParams");
    if (scripted < 0) return scripted;
    if (!params) return VEXO_STATUS_NULL_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    *params = params_;
    return scripted;
  }

  static const VexoProc kTable[];

 private:
  // Checks `p` and fills in its zeros into `e`.
  int32_t Configure(const DesktopCaptureParams& p, DesktopCaptureParams* e) const {
    const DisplayInfo* display = DisplayOf(p.display);
    if (!display) return VEXO_STATUS_INVALID_ARGUMENT;
    if (!Core::FromObject(p.core)) return VEXO_STATUS_INVALID_ARGUMENT;
    *e = p;
    if (p.sourceRect.width == 0 || p.sourceRect.height == 0) {
      e->sourceRect = WholeRect(display->width, display->height);
    } else {
      e->sourceRect = ClampRect(p.sourceRect, display->width, display->height);
      if (IsEmpty(e->sourceRect)) return VEXO_STATUS_INVALID_ARGUMENT;
    }
    e->outputFourcc = p.outputFourcc ? p.outputFourcc : VEXO_FOURCC_RGB4;
    if (!IsSupportedFourcc(e->outputFourcc)) return VEXO_STATUS_UNSUPPORTED;
    e->allocWidth = p.allocWidth ? p.allocWidth : uint32_t(e->sourceRect.width);
    e->allocHeight = p.allocHeight ? p.allocHeight : uint32_t(e->sourceRect.height);
    if (e->allocWidth > kMaxSurfaceSide || e->allocHeight > kMaxSurfaceSide) return VEXO_STATUS_OUT_OF_RANGE;
    if (p.destinationRect.width == 0 || p.destinationRect.height == 0) {
      e->destinationRect = WholeRect(e->allocWidth, e->allocHeight);
    } else {
      e->destinationRect = ClampRect(p.destinationRect, e->allocWidth, e->allocHeight);
      if (IsEmpty(e->destinationRect)) return VEXO_STATUS_INVALID_ARGUMENT;
    }
    if (e->outputFourcc == VEXO_FOURCC_NV12)
      e->destinationRect = ClampRect(EvenRect(e->destinationRect), e->allocWidth, e->allocHeight);
    if (p.frameRateNumerator == 0 || p.frameRateDenominator == 0) {
      e->frameRateNumerator = display->refreshRate * 1000;
      e->frameRateDenominator = 1000;
    }
    return VEXO_STATUS_OK;
  }

  // Takes the effective parameters, holding references to display and core.
  void Adopt(const DesktopCaptureParams& e) {
    // New references first: the old and the new may be the same objects.
    VexoObject* oldDisplay = heldDisplay_;
    VexoObject* oldCore = heldCore_;
    heldDisplay_ = ObjectBase::FromHandle(e.display->handle)->Share();
    heldCore_ = ObjectBase::FromHandle(e.core->handle)->Share();
    if (oldDisplay) ObjectBase::FromHandle(oldDisplay->handle)->Release();
    if (oldCore) ObjectBase::FromHandle(oldCore->handle)->Release();
    params_ = e;
    display_ = *DisplayOf(e.display);
    // A rate equal to the display's is no correction.
    const bool fixed = uint64_t(e.frameRateNumerator) != uint64_t(display_.refreshRate) * e.frameRateDenominator;
    fixedNumerator_ = fixed ? e.frameRateNumerator : 0;
    fixedDenominator_ = fixed ? e.frameRateDenominator : 0;
  }

  void ReleaseObjects() {
    if (heldDisplay_) ObjectBase::FromHandle(heldDisplay_->handle)->Release();
    if (heldCore_) ObjectBase::FromHandle(heldCore_->handle)->Release();
    heldDisplay_ = heldCore_ = nullptr;
  }

  const Controls controls_;
  const std::shared_ptr<StatisticsRecorder> stats_;
  const std::shared_ptr<SurfacePool> pool_;

  std::mutex produceMutex_;  // taken before mutex_
  std::mutex mutex_;
  std::condition_variable changed_;

  bool initialised_ = false;
  DesktopCaptureParams params_{};  // effective
  DisplayInfo display_;
  VexoObject* heldDisplay_ = nullptr;
  VexoObject* heldCore_ = nullptr;
  uint32_t fixedNumerator_ = 0;
  uint32_t fixedDenominator_ = 0;
  uint64_t generation_ = 0;
  FramePacer pacer_;
  uint32_t timeoutsLeft_ = 0;

  // Used only under produceMutex_.
  DesktopRenderer renderer_;
  Picture picture_;
  SurfaceWriter writer_;
};

const VexoProc DesktopCapture::kTable[] = {
    SV_UNKNOWN_ENTRIES(DesktopCapture),
    SV_ENTRY(DesktopCapture::CaptureFrameInit),      // 3
    SV_ENTRY(DesktopCapture::CaptureFrameReset),     // 4
    SV_ENTRY(DesktopCapture::GrabFrame),             // 5
    SV_ENTRY(DesktopCapture::CaptureFrameShutdown),  // 6
    SV_ENTRY(DesktopCapture::GetFrameRate),          // 7
    SV_ENTRY(DesktopCapture::GetCaptureParams),      // 8
};
static_assert(std::size(DesktopCapture::kTable) == vexo::DtCaptureService::kEntries);

}  // namespace

int32_t CreateDesktopCapture(const Controls& controls, VexoObject** out) {
  *out = (new DesktopCapture(controls))->Object();
  return VEXO_STATUS_OK;
}

}  // namespace softvexo
