// The capture task: grabs frames, applies scheduled and resize resets, and
// hands each frame to the encoder or to the raw output file.
#include <algorithm>
#include <memory>

#include "base/debug_print.h"
#include "base/latency_trace.h"
#include "platform/clock.h"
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

VexoRect ToRect(const CropBox& box) { return VexoRect{box.x, box.y, box.width, box.height}; }

// The two capture kinds behind one face.
class CaptureSource {
 public:
  explicit CaptureSource(SessionData& session) : session_(session), renderTarget_(session.options->renderTargetMode) {}

  bool RenderTarget() const { return renderTarget_; }

  // One grab of up to kGrabTimeoutMs, in slices; it ends early, with the
  // slice's "no new frame", once `stopping` holds.
  template <class Stopping>
  vexo::Status Grab(vexo::SmartPtr<vexo::Frame>& frame, Stopping stopping) {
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

  vexo::Status ResetCrops(const CropEntry& crop) {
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

bool TakeNextCrop(SessionOptions& options, CropEntry* crop) {
  if (options.crops.empty()) {
    *crop = CropEntry{};
    return false;
  }
  *crop = options.crops.front();
  options.crops.erase(options.crops.begin());
  return true;
}

}  // namespace

int32_t WriteRawFrame(const FrameInfo& frame, FILE* stream, bool crops) {
  if (!stream) return -1;
  const uint32_t width = crops ? frame.cropWidth : frame.width;
  const uint32_t height = crops ? frame.cropHeight : frame.height;
  auto writeRows = [&](const uint8_t* plane, uint32_t rows, size_t rowBytes) {
    for (uint32_t row = 0; row < rows; ++row)
      if (std::fwrite(plane + size_t(row) * frame.pitch, 1, rowBytes, stream) != rowBytes) return false;
    return true;
  };
  switch (frame.fourcc) {
    case VEXO_FOURCC_RGB4:
      return writeRows(frame.rgb4, height, size_t(width) * 4) ? 0 : -1;
    case VEXO_FOURCC_BGR4:
      return writeRows(frame.plane0, height, size_t(width) * 4) ? 0 : -1;
    case VEXO_FOURCC_NV12:
      if (!writeRows(frame.plane0, height, width)) return -1;
      if (height >= 2 && !writeRows(frame.plane1, height / 2, width)) return -1;
      return 0;
    default:
      return 1;
  }
}

int32_t CaptureLoop(SessionData* session) {
  if (!session) return -45;
  SessionOptions* options = session->options;
  if (!options || !session->run || (options->renderTargetMode ? !session->renderTargetCapture : !session->desktopCapture) ||
      (options->encodeTexture && !session->encoder)) {
    session->sessionStop.exchange(true);
    return -45;
  }

  // Whichever way the task ends, the encode loop learns that nothing more
  // comes from it.
  struct EndMark {
    SessionData& session;
    ~EndMark() {
      session.lastFrameTaken.exchange(true);
      session.captureEnded.exchange(true);
    }
  } endMark{*session};

  FILE* log = session->log;
  RunContext& run = *session->run;
  CaptureSource source(*session);
  CropEntry nextCrop;
  TakeNextCrop(*options, &nextCrop);

  auto fail = [session](int32_t status) {
    session->sessionStop.exchange(true);
    return status;
  };

  auto stopping = [&] { return run.StopRequested() || session->sessionStop.load(); };

  if (!run.StopRequested()) {
    for (;;) {
      if (session->sessionStop.load()) break;

      if (nextCrop.frameNumber != 0 && uint64_t(nextCrop.frameNumber) == session->framesCaptured.load()) {
        const vexo::Status status = source.ResetCrops(nextCrop);
        if (status != VEXO_STATUS_OK) {
          PrintStatus(log, "CaptureFrameReset failed", status);
          return fail(status);
        }
        TakeNextCrop(*options, &nextCrop);
      }

      // Grabbed only once the output takes data again: the frame is fresh.
      while (session->encodeEnabled != 0 && DeliveryHeld(*session) && !stopping()) platform::SleepMs(kHeldPollMs);
      vexo::SmartPtr<vexo::Frame> frame;
      vexo::Status status = source.Grab(frame, stopping);
      if (!NoFrameYet(status)) {
        if (source.RenderTarget() && status == VEXO_STATUS_RESOLUTION_CHANGED) {
          if (!options->autoResetOnResize) {
            PrintStatus(log, "GrabFrame failed", status);
            return fail(status);
          }
          // Follow the target to its new size; the destination stays.
          do {
            status = session->renderTargetCapture.GetRenderTargetInfo(&session->targetInfo);
            if (status != VEXO_STATUS_OK) {
              PrintStatus(log, "GetRenderTargetInfo after reset failed", status);
              return fail(status);
            }
            session->renderTargetParams.sourceRect =
                VexoRect{0, 0, int32_t(session->targetInfo.width), int32_t(session->targetInfo.height)};
            status = session->renderTargetCapture.CaptureFrameReset(&session->renderTargetParams);
          } while (status == VEXO_STATUS_RESOLUTION_CHANGED);
          if (status != VEXO_STATUS_OK) {
            PrintStatus(log, "CaptureFrameReset failed", status);
            return fail(status);
          }
          if (run.StopRequested()) break;
          continue;
        }

        if (status != VEXO_STATUS_OK) {
          PrintStatus(log, "GrabFrame failed", status);
          return fail(status);
        }

        if (session->encodeEnabled != 0) {
          LUMENO_TRACE_MARK(Grabbed, [&] { int64_t t = 0; frame.GetTimestamp(&t); return t; }());
          status = session->encoder.EncodeFrame(frame.Get());
          if (status == VEXO_STATUS_OK) {
            LUMENO_TRACE_MARK(EncodeReturned, [&] { int64_t t = 0; frame.GetTimestamp(&t); return t; }());
            session->framesEncoded.fetch_add(1);
            session->frameSemaphore->Release(1);
          } else if (status != VEXO_STATUS_NOT_READY) {
            PrintStatus(log, "EncodeFrame failed", status);
            return fail(status);
          }
        } else if (options->outputRequested) {
          FrameInfo info = {};
          frame.Lock(&info, VEXO_LOCK_READ);
          const int32_t written = WriteRawFrame(info, session->outputFile, options->dumpCrops);
          frame.Unlock();
          // A frame the file does not hold is a broken recording. (A stream
          // output without the encoder has no file to write to.)
          if (written < 0 && session->outputFile) {
            PrintStatus(log, "WriteRawFrame failed", written);
            return fail(-16);
          }
        }
        frame.Reset();

        if (session->framesCaptured.load() == 0) {
          // A waiting StartStreaming must already see the capture running.
          run.SetCaptureActive(true);
          run.ReportStart(0);
        }
        const uint64_t captured = session->framesCaptured.fetch_add(1) + 1;
        // "-n inf" is -1: as an unsigned count it is never reached.
        if (captured >= uint64_t(options->frameCount)) break;
        if (session->child && session->child->Wait(0) == platform::WaitResult::Signaled) break;
      }
      if (run.StopRequested()) break;
    }
  }

  session->lastFrameTaken.exchange(true);
  if (session->encodeEnabled == 0) return 0;
  const vexo::Status status = session->encoder.EndSequence();
  if (status != VEXO_STATUS_OK) {
    PrintStatus(log, "EndSequence failed", status);
  } else {
    session->endOfSequence.exchange(true);
    session->frameSemaphore->Release(1);
  }
  session->sessionStop.exchange(true);
  return status;
}

}  // namespace lumeno
