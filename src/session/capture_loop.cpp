// The capture task: grabs frames, applies scheduled and resize resets, and
// hands each frame to the encoder or to the raw output file.
#include <algorithm>
#include <memory>

#include "base/debug_print.h"
#include "base/latency_trace.h"
#include "base/status.h"
#include "platform/clock.h"
#include "session/capture_params.h"
#include "session/capture_session.h"
#include "session/session_internal.h"

namespace lumeno {
namespace {

// Longest wait for one frame, after which the grab answers "no new frame".
// The SDK is asked in slices of kGrabSliceMs, with the stop looked at
// between them: its GrabFrame cannot be interrupted, so a stop waits one
// slice at most.
constexpr uint32_t kGrabTimeoutMs = 30000;
constexpr uint32_t kGrabSliceMs = 100;

// A delivery to the output that has lasted this long means the output takes
// nothing at the moment: the capture waits, polling every kHeldPollMs,
// rather than let the encoder's finished bitstreams pile up in memory (at
// 20 Mbit/s, 2.5 MB a second until the output gives up).
constexpr uint64_t kDeliveryHeldMs = 100;
constexpr uint32_t kHeldPollMs = 5;

bool DeliveryHeld(const SessionData& session) {
  const uint64_t start = session.deliveryStartMs.load();
  return start != 0 && platform::TickCountMs() - start >= kDeliveryHeldMs;
}

bool NoFrameYet(vexo::Status status) { return status == VEXO_STATUS_NO_NEW_FRAME || status == VEXO_STATUS_TIMEOUT; }

// The frame's capture timestamp, for the latency marks.
[[maybe_unused]] int64_t TimestampOf(const vexo::SmartPtr<vexo::Frame>& frame) {
  int64_t timestamp = 0;
  // A frame without a timestamp is marked at 0.
  static_cast<void>(frame.GetTimestamp(&timestamp));
  return timestamp;
}

// The two capture kinds behind one face.
class CaptureSource {
 public:
  explicit CaptureSource(SessionData& session) : session_(session), renderTarget_(session.options->renderTargetMode) {}

  bool RenderTarget() const { return renderTarget_; }

  // One grab of up to kGrabTimeoutMs, in slices; it ends early, with the
  // slice's "no new frame", once `stopping` holds.
  template <class Stopping>
  [[nodiscard]] vexo::Status Grab(vexo::SmartPtr<vexo::Frame>& frame, Stopping stopping) {
    const uint64_t start = platform::TickCountMs();
    uint64_t waited = 0;
    for (;;) {
      const auto slice = static_cast<uint32_t>(std::min<uint64_t>(kGrabSliceMs, kGrabTimeoutMs - waited));
      const vexo::Status status = renderTarget_ ? session_.renderTargetCapture.GrabFrame(frame.Receive(), slice)
                                                : session_.desktopCapture.GrabFrame(frame.Receive(), slice);
      waited = platform::TickCountMs() - start;
      if (!NoFrameYet(status) || stopping() || waited >= kGrabTimeoutMs) return status;
    }
  }

  [[nodiscard]] vexo::Status ResetCrops(const CropEntry& crop) {
    if (renderTarget_) {
      session_.renderTargetParams.sourceRect = ToRect(crop.source);
      session_.renderTargetParams.destinationRect = ToRect(crop.destination);
      return session_.renderTargetCapture.CaptureFrameReset(&session_.renderTargetParams);
    }
    session_.desktopParams.sourceRect = ToRect(crop.source);
    session_.desktopParams.destinationRect = ToRect(crop.destination);
    return session_.desktopCapture.CaptureFrameReset(&session_.desktopParams);
  }

 private:
  SessionData& session_;
  const bool renderTarget_;
};

// Whether the session holds what the capture task needs.
bool ReadyToCapture(const SessionData& session) {
  const SessionOptions* options = session.options;
  if (!options || !session.run) return false;
  if (options->renderTargetMode ? !session.renderTargetCapture : !session.desktopCapture) return false;
  return !options->encodeTexture || session.encoder;
}

// One run of the capture task over a session that is ready for it.
class CaptureTask {
 public:
  explicit CaptureTask(SessionData& session)
      : session_(session), options_(*session.options), run_(*session.run), log_(session.log), source_(session) {
    nextCrop_ = TakeFirstCrop(options_);
  }

  // Captures until a stop, the frame count or the child's end, then ends
  // the encoder's sequence. A failure's status (printed) is returned at
  // once, with the session's stop raised and the sequence left open.
  [[nodiscard]] int32_t Run() {
    if (!run_.StopRequested()) {
      for (;;) {
        if (session_.sessionStop.load()) break;
        if (ApplyScheduledCrops() == Next::kFail) return failure_;
        AwaitDelivery();
        vexo::SmartPtr<vexo::Frame> frame;
        const vexo::Status status = source_.Grab(frame, [this] { return Stopping(); });
        if (!NoFrameYet(status)) {
          const Next next = TakeFrame(frame, status);
          if (next == Next::kFail) return failure_;
          if (next == Next::kLeave) break;
        }
        if (run_.StopRequested()) break;
      }
    }
    return EndSequence();
  }

 private:
  // What the loop does after a step: go on, leave for the end of the
  // sequence, or return failure_.
  enum class Next { kGoOn, kLeave, kFail };

  bool Stopping() const { return run_.StopRequested() || session_.sessionStop.load(); }

  // Prints the failure of `what` and stops the session with it.
  Next Fail(const char* what, int32_t status) {
    PrintStatus(log_, what, status);
    failure_ = StopSession(session_, status);
    return Next::kFail;
  }

  // The crops of a -reset take effect at their frame number.
  Next ApplyScheduledCrops() {
    if (nextCrop_.frameNumber == 0 || uint64_t(nextCrop_.frameNumber) != session_.framesCaptured.load())
      return Next::kGoOn;
    const vexo::Status status = source_.ResetCrops(nextCrop_);
    if (status != VEXO_STATUS_OK) return Fail("CaptureFrameReset failed", status);
    nextCrop_ = TakeFirstCrop(options_);
    return Next::kGoOn;
  }

  // A frame is grabbed only once the output takes data again: it is fresh.
  void AwaitDelivery() {
    while (session_.encodeEnabled != 0 && DeliveryHeld(session_) && !Stopping()) platform::SleepMs(kHeldPollMs);
  }

  // One grab's result that is not "no frame yet".
  Next TakeFrame(vexo::SmartPtr<vexo::Frame>& frame, vexo::Status status) {
    if (source_.RenderTarget() && status == VEXO_STATUS_RESOLUTION_CHANGED) {
      if (!options_.autoResetOnResize) return Fail("GrabFrame failed", status);
      return FollowResize();
    }
    if (status != VEXO_STATUS_OK) return Fail("GrabFrame failed", status);
    if (HandOver(frame) == Next::kFail) return Next::kFail;
    frame.Reset();
    return CountFrame();
  }

  // Follows the render target to its new size; the destination stays.
  Next FollowResize() {
    vexo::Status status = VEXO_STATUS_OK;
    do {
      status = session_.renderTargetCapture.GetRenderTargetInfo(&session_.targetInfo);
      if (status != VEXO_STATUS_OK) return Fail("GetRenderTargetInfo after reset failed", status);
      session_.renderTargetParams.sourceRect =
          VexoRect{0, 0, int32_t(session_.targetInfo.width), int32_t(session_.targetInfo.height)};
      status = session_.renderTargetCapture.CaptureFrameReset(&session_.renderTargetParams);
    } while (status == VEXO_STATUS_RESOLUTION_CHANGED);
    if (status != VEXO_STATUS_OK) return Fail("CaptureFrameReset failed", status);
    return Next::kGoOn;
  }

  // The frame goes to the encoder, or its pixels to the raw output.
  Next HandOver(const vexo::SmartPtr<vexo::Frame>& frame) {
    if (session_.encodeEnabled != 0) {
      LUMENO_TRACE_MARK(Grabbed, TimestampOf(frame));
      const vexo::Status status = session_.encoder.EncodeFrame(frame.Get());
      if (status == VEXO_STATUS_OK) {
        LUMENO_TRACE_MARK(EncodeReturned, TimestampOf(frame));
        session_.framesEncoded.fetch_add(1);
        session_.frameSemaphore->Release(1);
      } else if (status != VEXO_STATUS_NOT_READY) {
        return Fail("EncodeFrame failed", status);
      }
    } else if (options_.outputRequested) {
      FrameInfo info = {};
      // A frame whose pixels cannot be read is a frame the recording lacks:
      // the session fails rather than leave a file short of it. The writer
      // skips a format it does not handle.
      const vexo::Status locked = frame.Lock(&info, VEXO_LOCK_READ);
      if (locked != VEXO_STATUS_OK) return Fail("Lock failed", locked);
      const int32_t written = WriteRawFrame(info, session_.outputFile, options_.dumpCrops);
      if (const vexo::Status unlocked = frame.Unlock(); unlocked != VEXO_STATUS_OK) return Fail("Unlock failed", unlocked);
      // A frame the file does not hold is a broken recording. (A stream
      // output without the encoder has no file to write to.)
      if (written < 0 && session_.outputFile) {
        PrintStatus(log_, "WriteRawFrame failed", written);
        failure_ = StopSession(session_, kStatusSetUpFailed);
        return Next::kFail;
      }
    }
    return Next::kGoOn;
  }

  // Counts the frame; the first one reports the start. Leaves at the frame
  // count or when the child process has ended.
  Next CountFrame() {
    if (session_.framesCaptured.load() == 0) {
      // A waiting StartStreaming must already see the capture running.
      run_.SetCaptureActive(true);
      run_.ReportStart(kStatusOk);
    }
    const uint64_t captured = session_.framesCaptured.fetch_add(1) + 1;
    // "-n inf" is -1: as an unsigned count it is never reached.
    if (captured >= uint64_t(options_.frameCount)) return Next::kLeave;
    if (session_.child && session_.child->Wait(0) == platform::WaitResult::Signaled) return Next::kLeave;
    return Next::kGoOn;
  }

  // The last frame is taken: the encoder's sequence ends, so that the
  // encode task collects everything the encoder still holds.
  [[nodiscard]] int32_t EndSequence() {
    session_.lastFrameTaken.exchange(true);
    if (session_.encodeEnabled == 0) return kStatusOk;
    const vexo::Status status = session_.encoder.EndSequence();
    if (status != VEXO_STATUS_OK) {
      PrintStatus(log_, "EndSequence failed", status);
    } else {
      session_.endOfSequence.exchange(true);
      session_.frameSemaphore->Release(1);
    }
    return StopSession(session_, status);
  }

  SessionData& session_;
  SessionOptions& options_;
  RunContext& run_;
  FILE* const log_;
  CaptureSource source_;
  CropEntry nextCrop_;
  int32_t failure_ = kStatusOk;
};

}  // namespace

int32_t WriteRawFrame(const FrameInfo& frame, FILE* stream, bool crops) {
  if (!stream) return kStatusFailed;
  const uint32_t width = crops ? frame.cropWidth : frame.width;
  const uint32_t height = crops ? frame.cropHeight : frame.height;
  auto writeRows = [&](const uint8_t* plane, uint32_t rows, size_t rowBytes) {
    for (uint32_t row = 0; row < rows; ++row)
      if (std::fwrite(plane + size_t(row) * frame.pitch, 1, rowBytes, stream) != rowBytes) return false;
    return true;
  };
  switch (frame.fourcc) {
    case VEXO_FOURCC_RGB4:
      return writeRows(frame.rgb4, height, size_t(width) * 4) ? kStatusOk : kStatusFailed;
    case VEXO_FOURCC_BGR4:
      return writeRows(frame.plane0, height, size_t(width) * 4) ? kStatusOk : kStatusFailed;
    case VEXO_FOURCC_NV12:
      if (!writeRows(frame.plane0, height, width)) return kStatusFailed;
      if (height >= 2 && !writeRows(frame.plane1, height / 2, width)) return kStatusFailed;
      return kStatusOk;
    default:
      return kRawFormatNotHandled;
  }
}

int32_t CaptureLoop(SessionData* session) {
  if (!session) return kStatusInvalidArgument;
  if (!ReadyToCapture(*session)) return StopSession(*session, kStatusInvalidArgument);

  // Whichever way the task ends, the encode loop learns that nothing more
  // comes from it.
  struct EndMark {
    SessionData& session;
    ~EndMark() {
      session.lastFrameTaken.exchange(true);
      session.captureEnded.exchange(true);
    }
  } endMark{*session};

  return CaptureTask(*session).Run();
}

}  // namespace lumeno
