// The render-target capture (VEXO_IID_ICAPTURE, RtCaptureService).
//
// Behaviour:
// - GetRenderTargetInfo binds the capture to a live process (a dead or
//   unknown one: VEXO_STATUS_NOT_FOUND) and reports its render target: the
//   target_size / target_format controls, or the size after a scripted
//   resize. While initialised the capture stays with its process (another
//   process ID: VEXO_STATUS_WRONG_STATE). A process that ends makes the next
//   grab answer VEXO_STATUS_NOT_FOUND (checked every 500 ms).
// - The game presents frame n at init + n / render_fps; the picture is the
//   animated scene of picture.h. With the X server as the source
//   (video_source.h), the render target is the process's largest mapped
//   top-level window (x11_screen.h: _NET_WM_PID, else X-Resource's client
//   PID), its size the target's, its own pixels (Composite, so covering
//   windows do not show) read at each of those instants; the cursor is
//   blended in for mouse mode blend. A process that lives but has no such
//   window: GetRenderTargetInfo answers VEXO_STATUS_NOT_READY (-10), which
//   the session reports as "GetRenderTargetInfo failed, status = -10"
//   (unlike an unknown process's VEXO_STATUS_NOT_FOUND); a window that goes
//   away during the capture makes the grab answer it too. video=x11 without
//   an X server: GetRenderTargetInfo answers VEXO_STATUS_UNSUPPORTED. A
//   frame shows the source rectangle of the target scaled into the
//   destination rectangle of a surface of the output size and fourcc (zeros
//   mean: the target's fourcc and size, the whole target, the whole
//   surface); the rest of the surface is black.
// - Sync mode (grabMode 0, also 1 and 3): GrabFrame takes the newest game
//   frame not delivered yet, or waits for the next one up to its time-out
//   (then VEXO_STATUS_NO_NEW_FRAME). Async mode (grabMode 2): CaptureStart
//   runs a thread that makes frames into a queue of 3 (the oldest is dropped
//   when it is full); GrabFrame takes the oldest, waiting up to its time-out.
//   GrabFrame in async mode before CaptureStart: VEXO_STATUS_WRONG_STATE.
// - frcMode 2 with a non-zero rate: frames at that fixed rate (FramePacer),
//   recorded as FRC_GRAB_FRAME, FRC_DUB_FRAME, FRC_SKIP_FRAME.
// - resize_at=N with resize_to=WxH (a window of the X server: when it changes
//   size): once N frames were made, the target takes the new size. With
//   resize handling 0 or 1 every grab then answers
//   VEXO_STATUS_RESOLUTION_CHANGED until CaptureFrameReset. With 2 (keep) the
//   new target is fitted into the destination rectangle, shrunk but never
//   enlarged; with 3 (upscale) also enlarged. A source rectangle that was
//   the whole target follows the new size; any other is clipped to it.
// - grab_timeouts=N: the first N grabs after CaptureFrameInit wait one frame
//   interval (at most their time-out) and answer grab_timeout_status.
// - Frame numbers (FrameInfo.frameIndex) are the game's; timestamps are the
//   90 kHz capture time: the game's present time, or the fixed-rate slot.
// - fail=Op:s for Op in GetRenderTargetInfo, CaptureFrameInit,
//   CaptureFrameReset, CaptureStart, CaptureStop, GrabFrame,
//   CaptureFrameShutdown, GetCaptureParams, QueryInterface, and Lock, Unlock
//   of its frames: a negative s is answered without doing anything, a
//   positive s after doing the work.
#include <algorithm>
#include <deque>
#include <optional>
#include <thread>

#include "core/core.h"
#include "core/factory.h"
#include "video/capture_common.h"
#include "video/process_probe.h"
#include "video/surface_params.h"
#include "video/video_source.h"

namespace softvexo {
namespace {

constexpr size_t kQueueDepth = 3;
constexpr auto kLivenessInterval = std::chrono::milliseconds(500);

struct RtConfig {
  uint32_t fourcc = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  VexoRect source{};
  bool sourceWhole = false;
  VexoRect destination{};
  uint32_t frcMode = 0;
  uint32_t rateNumerator = 0;  // both 0 without a fixed rate
  uint32_t rateDenominator = 0;
  uint32_t resizeHandling = 0;
  uint32_t grabMode = 0;
  uint32_t mouseMode = 0;
};

bool KeepsOnResize(uint32_t handling) {
  return handling == VEXO_RESIZE_HANDLING_KEEP || handling == VEXO_RESIZE_HANDLING_UPSCALE;
}

void ReleaseAll(std::deque<VexoObject*>& queue) {
  for (VexoObject* object : queue) ReleaseObject(object);
  queue.clear();
}

class RenderTargetCapture final : public CaptureBase {
 public:
  explicit RenderTargetCapture(const Controls& controls)
      : CaptureBase(kTable, VEXO_IID_ICAPTURE, controls,
                    {VEXO_STATISTIC_TYPE::TOTAL_CAPTURE, VEXO_STATISTIC_TYPE::WAIT_FOR_RENDER,
                     VEXO_STATISTIC_TYPE::GAME_RENDER, VEXO_STATISTIC_TYPE::PROCESSING,
                     VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME, VEXO_STATISTIC_TYPE::FRC_SKIP_FRAME,
                     VEXO_STATISTIC_TYPE::FRC_DUB_FRAME, VEXO_STATISTIC_TYPE::RESET}),
        source_(OpenVideoSource(controls)) {}

  ~RenderTargetCapture() override {
    std::unique_lock<std::mutex> lock(mutex_);
    StopWorker(lock);
    ReleaseAll(queue_);
    ReleaseObject(core_);
  }

  [[nodiscard]] int32_t GetRenderTargetInfo(RenderTargetInfo* info) {
    int32_t scripted = controls_.FailStatus("GetRenderTargetInfo");
    if (scripted < 0) return scripted;
    if (!info) return VEXO_STATUS_NULL_POINTER;
    if (source_.status) return source_.status;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!ProcessAlive(info->processId)) return VEXO_STATUS_NOT_FOUND;
    if (hasTarget_ && info->processId != pid_) {
      if (initialised_) return VEXO_STATUS_WRONG_STATE;
      hasTarget_ = false;
    }
    if (source_.screen && !initialised_) {
      // The window is looked for afresh until the capture starts: a game
      // may show it late, or replace it.
      const X11Window window = source_.screen->FindWindow(info->processId);
      if (!window.id) return VEXO_STATUS_NOT_READY;
      hasTarget_ = true;
      pid_ = info->processId;
      if (window_ != window.id) source_.screen->Prepare(window.id);
      window_ = window.id;
      targetWidth_ = window.width;
      targetHeight_ = window.height;
      targetFourcc_ = controls_.targetFourcc ? controls_.targetFourcc : VEXO_FOURCC_BGR4;
    }
    if (!hasTarget_) {
      hasTarget_ = true;
      pid_ = info->processId;
      targetWidth_ = controls_.targetWidth;
      targetHeight_ = controls_.targetHeight;
      targetFourcc_ = controls_.targetFourcc ? controls_.targetFourcc : VEXO_FOURCC_BGR4;
      resizeDone_ = false;
    }
    info->reserved = 0;
    info->adapterId = kSoftAdapterId;
    info->fourcc = targetFourcc_;
    info->width = targetWidth_;
    info->height = targetHeight_;
    return scripted;
  }

  [[nodiscard]] int32_t CaptureFrameInit(const RenderTargetCaptureParams* params) {
    int32_t scripted = controls_.FailStatus("CaptureFrameInit");
    if (scripted < 0) return scripted;
    if (!params) return VEXO_STATUS_NULL_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    if (initialised_) return VEXO_STATUS_ALREADY_INITIALIZED;
    if (!hasTarget_) return VEXO_STATUS_WRONG_STATE;
    if (!Core::FromObject(params->core)) return VEXO_STATUS_INVALID_ARGUMENT;
    RtConfig config;
    if (int32_t status = Configure(*params, &config)) return status;
    core_ = ShareObject(params->core);
    config_ = config;
    Begin(controls_.renderFps, config.rateNumerator, config.rateDenominator);
    made_ = 0;
    resizePending_ = false;
    targetMoved_ = false;
    workerStatus_ = 0;
    lastAliveCheck_ = {};
    return scripted;
  }

  [[nodiscard]] int32_t CaptureFrameReset(const RenderTargetCaptureParams* params) {
    int32_t scripted = controls_.FailStatus("CaptureFrameReset");
    if (scripted < 0) return scripted;
    if (!params) return VEXO_STATUS_NULL_POINTER;
    const auto start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    if (params->core && !Core::FromObject(params->core)) return VEXO_STATUS_INVALID_ARGUMENT;
    RtConfig config;
    if (int32_t status = Configure(*params, &config)) return status;
    if (params->core && params->core != core_) ReplaceObject(&core_, params->core);
    const bool leavesAsync = config_.grabMode == VEXO_RT_GRAB_MODE_ASYNC && config.grabMode != VEXO_RT_GRAB_MODE_ASYNC;
    config_ = config;
    ++generation_;
    resizePending_ = false;
    targetMoved_ = false;
    workerStatus_ = 0;
    pacer_.SetFixedRate(config.rateNumerator, config.rateDenominator, Clock::now());
    ReleaseAll(queue_);
    if (leavesAsync) StopWorker(lock);
    changed_.notify_all();
    stats_->Record(VEXO_STATISTIC_TYPE::RESET, Milliseconds(Clock::now() - start));
    return scripted;
  }

  [[nodiscard]] int32_t CaptureStart() {
    int32_t scripted = controls_.FailStatus("CaptureStart");
    if (scripted < 0) return scripted;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    // Sync grabs need no thread: starting them is allowed and does nothing.
    if (config_.grabMode != VEXO_RT_GRAB_MODE_ASYNC || running_) return scripted;
    const uint64_t epoch = ++workerEpoch_;
    try {
      worker_ = std::thread([this, epoch] { WorkerLoop(epoch); });
    } catch (...) {
      return VEXO_STATUS_FAIL;
    }
    running_ = true;
    return scripted;
  }

  [[nodiscard]] int32_t CaptureStop() {
    int32_t scripted = controls_.FailStatus("CaptureStop");
    if (scripted < 0) return scripted;
    std::unique_lock<std::mutex> lock(mutex_);
    StopWorker(lock);
    ReleaseAll(queue_);
    return scripted;
  }

  [[nodiscard]] int32_t GrabFrame(VexoObject** frame, uint32_t timeoutMs) {
    const auto start = Clock::now();
    int32_t scripted = controls_.FailStatus("GrabFrame");
    if (scripted < 0) return scripted;
    if (!frame) return VEXO_STATUS_NULL_POINTER;
    *frame = nullptr;
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    if (ScriptedTimeout(lock, start, deadline)) return controls_.grabTimeoutStatus;
    int32_t status;
    if (config_.grabMode == VEXO_RT_GRAB_MODE_ASYNC) {
      status = TakeQueued(lock, deadline, frame);
    } else {
      // Frames are made by one thread at a time (the renderer and the
      // scaler are single-threaded); the order is producer lock, then state.
      lock.unlock();
      std::unique_lock<std::mutex> producer(produceMutex_);
      lock.lock();
      if (config_.grabMode == VEXO_RT_GRAB_MODE_ASYNC) {
        producer.unlock();
        status = TakeQueued(lock, deadline, frame);
      } else {
        status = Produce(lock, deadline, 0, frame);
      }
    }
    if (status != VEXO_STATUS_OK) return status;
    stats_->Record(VEXO_STATISTIC_TYPE::TOTAL_CAPTURE, Milliseconds(Clock::now() - start));
    return scripted;
  }

  [[nodiscard]] int32_t CaptureFrameShutdown() {
    int32_t scripted = controls_.FailStatus("CaptureFrameShutdown");
    if (scripted < 0) return scripted;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!initialised_) return scripted;
    StopWorker(lock);
    ReleaseAll(queue_);
    initialised_ = false;
    ++generation_;
    ReleaseObject(core_);
    core_ = nullptr;
    changed_.notify_all();
    return scripted;
  }

  // The effective parameters, zeros filled in.
  [[nodiscard]] int32_t GetCaptureParams(RenderTargetCaptureParams* params) {
    int32_t scripted = controls_.FailStatus("GetCaptureParams");
    if (scripted < 0) return scripted;
    if (!params) return VEXO_STATUS_NULL_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    *params = RenderTargetCaptureParams{};
    params->version = 2;
    params->outputFourcc = config_.fourcc;
    params->outputWidth = config_.width;
    params->outputHeight = config_.height;
    params->sourceRect = config_.sourceWhole ? WholeRect(targetWidth_, targetHeight_) : config_.source;
    params->destinationRect = config_.destination;
    params->frcMode = config_.frcMode;
    params->frameRateNumerator = config_.rateNumerator;
    params->frameRateDenominator = config_.rateDenominator;
    params->resizeHandling = config_.resizeHandling;
    params->grabMode = config_.grabMode;
    params->core = core_;
    params->mouseMode = config_.mouseMode;
    return scripted;
  }

  static const VexoProc kTable[];

 private:
  // Checks `p` against the current target and fills in its zeros.
  [[nodiscard]] int32_t Configure(const RenderTargetCaptureParams& p, RtConfig* c) const {
    if (p.version != 2) return VEXO_STATUS_INVALID_ARGUMENT;
    c->fourcc = p.outputFourcc ? p.outputFourcc : targetFourcc_;
    if (!IsSupportedFourcc(c->fourcc)) return VEXO_STATUS_UNSUPPORTED;
    c->width = p.outputWidth ? p.outputWidth : targetWidth_;
    c->height = p.outputHeight ? p.outputHeight : targetHeight_;
    if (c->width > kMaxSurfaceSide || c->height > kMaxSurfaceSide) return VEXO_STATUS_OUT_OF_RANGE;

    const std::optional<VexoRect> source = ResolveRect(p.sourceRect, targetWidth_, targetHeight_);
    if (!source) return VEXO_STATUS_INVALID_ARGUMENT;
    c->source = *source;
    c->sourceWhole = c->source == WholeRect(targetWidth_, targetHeight_);

    const std::optional<VexoRect> destination = ResolveRect(p.destinationRect, c->width, c->height);
    if (!destination) return VEXO_STATUS_INVALID_ARGUMENT;
    c->destination = *destination;
    if (c->fourcc == VEXO_FOURCC_NV12) c->destination = ClampRect(EvenRect(c->destination), c->width, c->height);

    c->frcMode = p.frcMode;
    const bool fixed = p.frcMode == VEXO_FRC_MODE_FIXED && p.frameRateNumerator && p.frameRateDenominator;
    c->rateNumerator = fixed ? p.frameRateNumerator : 0;
    c->rateDenominator = fixed ? p.frameRateDenominator : 0;
    c->resizeHandling = p.resizeHandling;
    c->grabMode = p.grabMode;
    c->mouseMode = p.mouseMode;
    return VEXO_STATUS_OK;
  }

  // When the parts of a made frame began and ended, for its statistics.
  struct MakingTimes {
    Clock::time_point rendering;
    Clock::time_point converting;
    Clock::time_point done;
  };

  // Waits for the next frame that is due and makes it. Called with `lock`
  // held and the producer lock taken; both are held again on return.
  // `epoch` is the calling worker's (0 for a sync grab).
  [[nodiscard]] int32_t Produce(std::unique_lock<std::mutex>& lock, Clock::time_point deadline, uint64_t epoch,
                  VexoObject** out) {
    const auto waitStart = Clock::now();
    for (;;) {
      if (!initialised_ || (epoch && epoch != workerEpoch_)) return VEXO_STATUS_NOT_INITIALIZED;
      if (resizePending_) return VEXO_STATUS_RESOLUTION_CHANGED;
      const auto now = Clock::now();
      if (int32_t status = CheckTarget(now)) return status;

      const FramePacer::Plan plan = pacer_.Next(now);
      if (!plan.possible || plan.due > now) {
        if (now >= deadline) return VEXO_STATUS_NO_NEW_FRAME;
        changed_.wait_until(lock, plan.possible ? std::min(plan.due, deadline) : deadline);
        continue;
      }
      Surface surface;
      MakingTimes times;
      const std::optional<int32_t> made = MakeSurface(lock, plan, &surface, &times);
      if (!made) continue;  // reset meanwhile: make it again with the new parameters
      if (*made != VEXO_STATUS_OK) return *made;
      *out = Deliver(std::move(surface), plan, waitStart, times);
      return VEXO_STATUS_OK;
    }
  }

  // Under the state lock, before a frame is made: whether the target's
  // process still lives (looked at every kLivenessInterval), and the
  // scripted resize (resize_at), which under handling 0 or 1 answers
  // VEXO_STATUS_RESOLUTION_CHANGED from here on.
  [[nodiscard]] int32_t CheckTarget(Clock::time_point now) {
    if (now - lastAliveCheck_ >= kLivenessInterval) {
      lastAliveCheck_ = now;
      if (!ProcessAlive(pid_)) return VEXO_STATUS_NOT_FOUND;
    }
    if (!source_.screen && !resizeDone_ && controls_.resizeAtFrame && made_ >= controls_.resizeAtFrame &&
        controls_.resizeWidth && controls_.resizeHeight) {
      resizeDone_ = true;
      targetWidth_ = controls_.resizeWidth;
      targetHeight_ = controls_.resizeHeight;
      if (!KeepsOnResize(config_.resizeHandling)) {
        resizePending_ = true;
        changed_.notify_all();
        return VEXO_STATUS_RESOLUTION_CHANGED;
      }
      targetMoved_ = true;
    }
    return VEXO_STATUS_OK;
  }

  // Renders (or reads) `plan`'s picture and writes it into a new surface,
  // with `lock` released meanwhile and held again on return. Nothing when a
  // reset came meanwhile; else the status.
  [[nodiscard]] std::optional<int32_t> MakeSurface(std::unique_lock<std::mutex>& lock, const FramePacer::Plan& plan,
                                     Surface* surface, MakingTimes* times) {
    const RtConfig config = config_;
    uint32_t targetWidth = targetWidth_, targetHeight = targetHeight_;
    bool moved = targetMoved_;
    const uint32_t window = window_, pid = pid_;
    const uint64_t generation = generation_;
    lock.unlock();
    times->rendering = Clock::now();
    if (source_.screen) {
      const int32_t status = ReadWindow(lock, config, window, pid, &targetWidth, &targetHeight, &moved);
      if (status != VEXO_STATUS_OK) return status;
    } else {
      renderer_.Render(picture_, targetWidth, targetHeight, plan.sourceFrame, uint64_t(Ticks90k(plan.stamp) / 90),
                       config.mouseMode == VEXO_MOUSE_MODE_BLEND);
    }
    times->converting = Clock::now();
    const VexoRect source =
        config.sourceWhole ? WholeRect(targetWidth, targetHeight) : ClampRect(config.source, targetWidth, targetHeight);
    const VexoRect placed = moved ? FitRect(uint32_t(source.width), uint32_t(source.height), config.destination,
                                            config.resizeHandling == VEXO_RESIZE_HANDLING_UPSCALE)
                                  : config.destination;
    const int32_t written = WriteSurface(source, config.fourcc, config.width, config.height, placed, surface);
    surface->content = config.destination;
    times->done = Clock::now();
    lock.lock();
    if (written != VEXO_STATUS_OK) return written;
    if (generation != generation_) return std::nullopt;
    return VEXO_STATUS_OK;
  }

  // Under the state lock: `surface` becomes `plan`'s frame, counted and
  // measured.
  VexoObject* Deliver(Surface surface, const FramePacer::Plan& plan, Clock::time_point waitStart,
                      const MakingTimes& times) {
    pacer_.Commit(plan);
    ++made_;
    stats_->Record(VEXO_STATISTIC_TYPE::WAIT_FOR_RENDER, Milliseconds(times.rendering - waitStart));
    stats_->Record(VEXO_STATISTIC_TYPE::GAME_RENDER, Milliseconds(times.converting - times.rendering));
    stats_->Record(VEXO_STATISTIC_TYPE::PROCESSING, Milliseconds(times.done - times.converting));
    RecordRateCorrection(plan, waitStart, times.done);
    return NewFrame(std::move(surface), plan);
  }

  // The X server's window into picture_, with `lock` released (and held
  // again on return). A window of another size is a resize, as resize_at
  // scripts one for the synthetic target: with handling 0 or 1 the grab
  // answers VEXO_STATUS_RESOLUTION_CHANGED (and every grab until a reset),
  // with 2 or 3 the new size is fitted into the destination. A window that
  // is gone (destroyed or unmapped) is looked for again: the process's
  // largest window takes its place (a game may replace its window when it
  // changes mode), and without one the grab answers VEXO_STATUS_NOT_READY
  // while the process lives.
  [[nodiscard]] int32_t ReadWindow(std::unique_lock<std::mutex>& lock, const RtConfig& config, uint32_t window, uint32_t pid,
                     uint32_t* width, uint32_t* height, bool* moved) {
    X11Screen& screen = *source_.screen;
    bool read = screen.ReadWindow(window, &picture_);
    uint32_t replacement = 0;
    if (!read) {
      replacement = screen.FindWindow(pid).id;
      if (replacement) {
        screen.Prepare(replacement);
        read = screen.ReadWindow(replacement, &picture_);
        window = replacement;
      }
    }
    int32_t originX = 0, originY = 0;
    if (read && config.mouseMode == VEXO_MOUSE_MODE_BLEND && screen.WindowOrigin(window, &originX, &originY))
      screen.BlendCursor(picture_, originX, originY);
    lock.lock();
    if (replacement && window_ != replacement) window_ = replacement;
    int32_t status = VEXO_STATUS_OK;
    if (!read) {
      status = ProcessAlive(pid_) ? VEXO_STATUS_NOT_READY : VEXO_STATUS_NOT_FOUND;
    } else if (picture_.width != targetWidth_ || picture_.height != targetHeight_) {
      targetWidth_ = picture_.width;
      targetHeight_ = picture_.height;
      if (!KeepsOnResize(config_.resizeHandling)) {
        resizePending_ = true;
        changed_.notify_all();
        status = VEXO_STATUS_RESOLUTION_CHANGED;
      } else {
        targetMoved_ = true;
      }
    }
    *width = targetWidth_;
    *height = targetHeight_;
    *moved = targetMoved_;
    if (status == VEXO_STATUS_OK) lock.unlock();
    return status;
  }

  // Async grab: the oldest queued frame, waiting up to `deadline`.
  [[nodiscard]] int32_t TakeQueued(std::unique_lock<std::mutex>& lock, Clock::time_point deadline, VexoObject** out) {
    for (;;) {
      if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
      if (!queue_.empty()) {
        *out = queue_.front();
        queue_.pop_front();
        return VEXO_STATUS_OK;
      }
      if (resizePending_) return VEXO_STATUS_RESOLUTION_CHANGED;
      if (workerStatus_ != 0) return workerStatus_;
      if (!running_) return VEXO_STATUS_WRONG_STATE;
      if (Clock::now() >= deadline) return VEXO_STATUS_NO_NEW_FRAME;
      changed_.wait_until(lock, deadline);
    }
  }

  void WorkerLoop(uint64_t epoch) {
    for (;;) {
      std::unique_lock<std::mutex> producer(produceMutex_);
      std::unique_lock<std::mutex> lock(mutex_);
      if (epoch != workerEpoch_ || !initialised_) return;
      if (resizePending_ || workerStatus_ != 0) {
        // Nothing to make until a reset (or the end).
        producer.unlock();
        changed_.wait(lock);
        continue;
      }
      VexoObject* frame = nullptr;
      int32_t status = Produce(lock, Clock::now() + std::chrono::milliseconds(200), epoch, &frame);
      if (status == VEXO_STATUS_OK) {
        if (queue_.size() >= kQueueDepth) {
          ReleaseObject(queue_.front());
          queue_.pop_front();
        }
        queue_.push_back(frame);
        changed_.notify_all();
      } else if (status == VEXO_STATUS_RESOLUTION_CHANGED) {
        changed_.notify_all();
      } else if (status != VEXO_STATUS_NO_NEW_FRAME) {
        if (epoch != workerEpoch_ || !initialised_) return;
        workerStatus_ = status;
        changed_.notify_all();
      }
    }
  }

  // Ends the worker, if any, and waits for it without holding `lock`.
  void StopWorker(std::unique_lock<std::mutex>& lock) {
    if (!running_) return;
    running_ = false;
    ++workerEpoch_;
    changed_.notify_all();
    std::thread worker = std::move(worker_);
    lock.unlock();
    if (worker.joinable()) worker.join();
    lock.lock();
  }

  const VideoSource source_;
  uint32_t window_ = 0;  // the target's window on the X server

  // The target.
  bool hasTarget_ = false;
  uint32_t pid_ = 0;
  uint32_t targetWidth_ = 0;
  uint32_t targetHeight_ = 0;
  uint32_t targetFourcc_ = 0;
  bool resizeDone_ = false;
  Clock::time_point lastAliveCheck_{};

  // Set by CaptureFrameInit / CaptureFrameReset.
  RtConfig config_;
  VexoObject* core_ = nullptr;
  uint64_t made_ = 0;
  bool resizePending_ = false;
  bool targetMoved_ = false;  // resized under keep/upscale since the last reset

  // Used only by the producer.
  GameRenderer renderer_;

  // Async mode.
  std::thread worker_;
  bool running_ = false;
  uint64_t workerEpoch_ = 0;
  std::deque<VexoObject*> queue_;
  int32_t workerStatus_ = 0;
};

const VexoProc RenderTargetCapture::kTable[] = {
    SV_UNKNOWN_ENTRIES(RenderTargetCapture),
    SV_ENTRY(RenderTargetCapture::GetRenderTargetInfo),   // 3
    SV_ENTRY(RenderTargetCapture::CaptureFrameInit),      // 4
    SV_ENTRY(RenderTargetCapture::CaptureFrameReset),     // 5
    SV_ENTRY(RenderTargetCapture::CaptureStart),          // 6
    SV_ENTRY(RenderTargetCapture::CaptureStop),           // 7
    SV_ENTRY(RenderTargetCapture::GrabFrame),             // 8
    SV_ENTRY(RenderTargetCapture::CaptureFrameShutdown),  // 9
    SV_ENTRY(RenderTargetCapture::GetCaptureParams),      // 10
};
static_assert(std::size(RenderTargetCapture::kTable) == vexo::RtCaptureService::kEntries);

}  // namespace

[[nodiscard]] int32_t CreateRenderTargetCapture(const Controls& controls, VexoObject** out) {
  *out = NewObject<RenderTargetCapture>(controls);
  return VEXO_STATUS_OK;
}

}  // namespace softvexo
