// The state of one capture session, shared by its thread and its tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/run_context.h"
#include "options/session_options.h"
#include "platform/process.h"
#include "platform/semaphore.h"
#include "sdk/vexo_sdk.h"
#include "sdk/vexo_utils.h"

namespace lumeno {

class FFrtmp;

struct SessionData {
  uint32_t index = 0;
  RunContext* run = nullptr;  // the run this session belongs to
  VexoUtilsPtr utils;
  SessionOptions* options = nullptr;
  FILE* log = nullptr;
  FILE* outputFile = nullptr;  // standard output when "-out stdout"
  std::shared_ptr<FFrtmp> output;
  vexo::SmartPtr<vexo::Capture> audioCapture;
  uint64_t audioStreamIndex = 0;
  vexo::SmartPtr<vexo::Capture> microphoneCapture;
  uint64_t microphoneStreamIndex = 0;
  vexo::SmartPtr<vexo::Encode> encoder;
  vexo::SmartPtr<vexo::Core> core;
  vexo::SmartPtr<vexo::DtCapture> desktopCapture;
  vexo::SmartPtr<vexo::Display> display;
  DesktopCaptureParams desktopParams = {};
  vexo::SmartPtr<vexo::RtCapture> renderTargetCapture;
  RenderTargetInfo targetInfo = {};
  RenderTargetCaptureParams renderTargetParams = {};
  uint32_t encodeEnabled = 0;
  std::atomic<uint64_t> framesCaptured{0};
  // Frames the encoder took (EncodeFrame 0): each gives one bitstream, at
  // the latest after EndSequence.
  std::atomic<uint64_t> framesEncoded{0};
  std::unique_ptr<platform::CountingSemaphore> frameSemaphore;
  // When the encode task began handing the bitstream it holds to the output
  // (TickCountMs, odd); 0 while it hands none over. An output that takes
  // nothing holds it there, and the capture then waits (see capture_loop).
  std::atomic<uint64_t> deliveryStartMs{0};
  // The capture loop took its last frame (raised before EndSequence): the
  // audio feed reads once more and ends.
  std::atomic<bool> lastFrameTaken{false};
  std::atomic<bool> endOfSequence{false};
  // The capture task has returned: no EndSequence comes after this.
  std::atomic<bool> captureEnded{false};
  std::atomic<bool> sessionStop{false};
  // Raised by the audio feed, before it raises sessionStop, when a capture
  // or the output failed under it: the session then ends with an error.
  std::atomic<bool> audioFeedFailed{false};
  std::unique_ptr<platform::RedirectFile> redirectFile;  // "-cmd_output"
  std::unique_ptr<platform::ChildProcess> child;         // "-cmd"

  SessionData() = default;
  SessionData(const SessionData&) = delete;
  SessionData& operator=(const SessionData&) = delete;
  // Members are destroyed in reverse order, so the SDK holders are released
  // before `utils` lets go of the library.
  ~SessionData() = default;
};

}  // namespace lumeno
