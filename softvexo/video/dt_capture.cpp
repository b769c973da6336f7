// The display capture (VEXO_IID_IDTCAPTURE, DtCaptureService).
//
// Behaviour:
// - CaptureFrameInit names one of softvexo's displays and a core. Zeros are
//   filled in: the source rectangle is the whole display, the fourcc RGB4,
//   the allocation (surface) size that of the source rectangle, the
//   destination rectangle the whole surface (also when only its height is
//   0), the frame rate the display's. GetCaptureParams reports them so.
// - The display refreshes at display_fps (60); each refresh is a new
//   desktop picture (picture.h), or for a display of the X server
//   (display.h) the monitor's area of the root window as it is at that
//   refresh (MIT-SHM), with the cursor blended in for mouse mode blend; a
//   server that refuses the copy (gone) makes the grab answer
//   VEXO_STATUS_FAIL. GrabFrame takes the newest refresh not
//   delivered yet or waits for the next, up to its time-out
//   (VEXO_STATUS_NO_NEW_FRAME). A frame rate in the parameters, the
//   display's own included, makes the capture deliver at that fixed rate
//   (FRC_* statistics; a late grab gets the slots it missed, frame.h's
//   FramePacer), as the render-target capture does.
// - grab_timeouts=N and grab_timeout_status act as for the render-target
//   capture.
// - fail=Op:s for Op in CaptureFrameInit, CaptureFrameReset, GrabFrame,
//   CaptureFrameShutdown, GetFrameRate, GetCaptureParams, QueryInterface,
//   and Lock, Unlock of its frames.
#include <algorithm>
#include <optional>

#include "core/core.h"
#include "core/factory.h"
#include "video/capture_common.h"
#include "video/display.h"
#include "video/surface_params.h"

namespace softvexo {
namespace {

class DesktopCapture final : public CaptureBase {
 public:
  explicit DesktopCapture(const Controls& controls)
      : CaptureBase(kTable, VEXO_IID_IDTCAPTURE, controls,
                    {VEXO_STATISTIC_TYPE::TOTAL_CAPTURE, VEXO_STATISTIC_TYPE::SYNC_WAITING,
                     VEXO_STATISTIC_TYPE::PROCESSING, VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME,
                     VEXO_STATISTIC_TYPE::FRC_SKIP_FRAME, VEXO_STATISTIC_TYPE::FRC_DUB_FRAME,
                     VEXO_STATISTIC_TYPE::RESET}) {}

  ~DesktopCapture() override { ReleaseObjects(); }

  [[nodiscard]] int32_t CaptureFrameInit(const DesktopCaptureParams* params) {
    int32_t scripted = controls_.FailStatus("CaptureFrameInit");
    if (scripted < 0) return scripted;
    if (!params) return VEXO_STATUS_NULL_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    if (initialised_) return VEXO_STATUS_ALREADY_INITIALIZED;
    DesktopCaptureParams effective;
    if (int32_t status = Configure(*params, &effective)) return status;
    Adopt(effective, RateGiven(*params));
    Begin(display_.refreshRate, fixedNumerator_, fixedDenominator_);
    return scripted;
  }

  [[nodiscard]] int32_t CaptureFrameReset(const DesktopCaptureParams* params) {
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
    Adopt(effective, RateGiven(given));
    ++generation_;
    if (display_.refreshRate != refresh) pacer_.Start(Clock::now(), display_.refreshRate);
    pacer_.SetFixedRate(fixedNumerator_, fixedDenominator_, Clock::now());
    changed_.notify_all();
    stats_->Record(VEXO_STATISTIC_TYPE::RESET, Milliseconds(Clock::now() - start));
    return scripted;
  }

  [[nodiscard]] int32_t GrabFrame(VexoObject** frame, uint32_t timeoutMs) {
    const auto start = Clock::now();
    int32_t scripted = controls_.FailStatus("GrabFrame");
    if (scripted < 0) return scripted;
    if (!frame) return VEXO_STATUS_NULL_POINTER;
    *frame = nullptr;
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> producer(produceMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    if (ScriptedTimeout(lock, start, deadline)) return controls_.grabTimeoutStatus;

    for (;;) {
      if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
      const auto now = Clock::now();
      const FramePacer::Plan plan = pacer_.Next(now);
      if (!plan.possible || plan.due > now) {
        if (now >= deadline) return VEXO_STATUS_NO_NEW_FRAME;
        changed_.wait_until(lock, plan.possible ? std::min(plan.due, deadline) : deadline);
        continue;
      }
      Surface surface;
      Clock::time_point making, done;
      const std::optional<int32_t> made = MakeSurface(lock, plan, &surface, &making, &done);
      if (!made) continue;  // reset meanwhile: make it again with the new parameters
      if (*made != VEXO_STATUS_OK) return *made;
      pacer_.Commit(plan);
      stats_->Record(VEXO_STATISTIC_TYPE::SYNC_WAITING, Milliseconds(making - start));
      stats_->Record(VEXO_STATISTIC_TYPE::PROCESSING, Milliseconds(done - making));
      RecordRateCorrection(plan, start, done);
      stats_->Record(VEXO_STATISTIC_TYPE::TOTAL_CAPTURE, Milliseconds(Clock::now() - start));
      *frame = NewFrame(std::move(surface), plan);
      return scripted;
    }
  }

  [[nodiscard]] int32_t CaptureFrameShutdown() {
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

  [[nodiscard]] int32_t GetFrameRate(uint32_t* numerator, uint32_t* denominator) {
    int32_t scripted = controls_.FailStatus("GetFrameRate");
    if (scripted < 0) return scripted;
    if (!numerator || !denominator) return VEXO_STATUS_NULL_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    *numerator = params_.frameRateNumerator;
    *denominator = params_.frameRateDenominator;
    return scripted;
  }

  [[nodiscard]] int32_t GetCaptureParams(DesktopCaptureParams* params) {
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
  [[nodiscard]] int32_t Configure(const DesktopCaptureParams& p, DesktopCaptureParams* e) const {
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

  // Renders `plan`'s desktop picture (or reads the monitor's area) and
  // writes it into a new surface, with `lock` released meanwhile and held
  // again on return; `making` and `done` are when that began and ended.
  // Nothing when a reset came meanwhile; else the status.
  [[nodiscard]] std::optional<int32_t> MakeSurface(std::unique_lock<std::mutex>& lock, const FramePacer::Plan& plan,
                                     Surface* surface, Clock::time_point* making, Clock::time_point* done) {
    const DesktopCaptureParams p = params_;
    const DisplayInfo display = display_;
    const uint64_t generation = generation_;
    lock.unlock();
    *making = Clock::now();
    VexoRect source = p.sourceRect;
    bool read = true;
    if (display.screen) {
      // Only the source rectangle of the monitor's area leaves the server.
      const int32_t x = display.x + source.x, y = display.y + source.y;
      read = display.screen->ReadRoot(x, y, uint32_t(source.width), uint32_t(source.height), &picture_);
      if (read && p.mouseMode == VEXO_MOUSE_MODE_BLEND) display.screen->BlendCursor(picture_, x, y);
      source = WholeRect(uint32_t(source.width), uint32_t(source.height));
    } else {
      renderer_.Render(picture_, display.width, display.height, display.number, plan.sourceFrame,
                       uint64_t(Ticks90k(plan.stamp) / 90), p.mouseMode == VEXO_MOUSE_MODE_BLEND);
    }
    const int32_t written =
        read ? WriteSurface(source, p.outputFourcc, p.allocWidth, p.allocHeight, p.destinationRect, surface)
             : VEXO_STATUS_FAIL;
    *done = Clock::now();
    lock.lock();
    if (written != VEXO_STATUS_OK) return written;
    if (generation != generation_) return std::nullopt;
    return VEXO_STATUS_OK;
  }

  static bool RateGiven(const DesktopCaptureParams& p) { return p.frameRateNumerator && p.frameRateDenominator; }

  // Takes the effective parameters, holding references to display and core.
  void Adopt(const DesktopCaptureParams& e, bool rateGiven) {
    ReplaceObject(&heldDisplay_, e.display);
    ReplaceObject(&heldCore_, e.core);
    params_ = e;
    display_ = *DisplayOf(e.display);
    // A rate the caller gave is a fixed cadence, also when it equals the
    // display's: its slots then follow the caller's first grab, and a late
    // grab gets the slots it missed instead of skipping refreshes. Without
    // one, grabs follow the display's refreshes.
    fixedNumerator_ = rateGiven ? e.frameRateNumerator : 0;
    fixedDenominator_ = rateGiven ? e.frameRateDenominator : 0;
  }

  void ReleaseObjects() {
    ReplaceObject(&heldDisplay_, nullptr);
    ReplaceObject(&heldCore_, nullptr);
  }

  DesktopCaptureParams params_{};  // effective
  DisplayInfo display_;
  VexoObject* heldDisplay_ = nullptr;
  VexoObject* heldCore_ = nullptr;
  uint32_t fixedNumerator_ = 0;
  uint32_t fixedDenominator_ = 0;

  // Used only under produceMutex_.
  DesktopRenderer renderer_;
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

[[nodiscard]] int32_t CreateDesktopCapture(const Controls& controls, VexoObject** out) {
  *out = NewObject<DesktopCapture>(controls);
  return VEXO_STATUS_OK;
}

}  // namespace softvexo
