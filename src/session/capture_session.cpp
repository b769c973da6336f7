// One capture session on its own thread: chooses the target, creates and
// initialises the SDK objects and the outputs, runs the capture, encode and
// audio tasks, and tears everything down in a fixed order.
#include "session/capture_session.h"

#include <exception>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "base/debug_print.h"
#include "base/status.h"
#include "output/ffrtmp.h"
#include "platform/clock.h"
#include "session/audio_feed.h"
#include "session/capture_params.h"
#include "session/encode_params.h"
#include "session/process_search.h"
#include "session/session_internal.h"

namespace lumeno {

void PrintStatus(FILE* log, const char* what, int32_t status) {
  DebugPrint(1, log, "%s, status = %d\n", what, status);
}

int32_t StopSession(SessionData& session, int32_t status) {
  session.sessionStop.exchange(true);
  return status;
}

namespace {

using TaskProc = int32_t (*)(SessionData*);

// Starts `proc` as an asynchronous task. Nothing escapes the task: an
// exception inside it stops the session and ends it with kStatusGeneralFailure.
[[nodiscard]] bool StartTask(std::future<int32_t>* task, TaskProc proc, SessionData* session) {
  try {
    *task = std::async(std::launch::async, [proc, session]() noexcept -> int32_t {
      try {
        return proc(session);
      } catch (...) {
        return StopSession(*session, kStatusGeneralFailure);
      }
    });
    return true;
  } catch (...) {
    return false;
  }
}

// The task's result; 0 for a task that was not started or was waited for
// already.
[[nodiscard]] int32_t WaitTask(std::future<int32_t>& task) {
  if (!task.valid()) return kStatusOk;
  try {
    return task.get();
  } catch (...) {
    return kStatusGeneralFailure;
  }
}

// The strings of the searches for a default audio device.
struct AudioSearch {
  uint32_t kind;
  const char* noDefault;
  const char* createFailed;
  const char* startFailed;
};

const AudioSearch kSystemAudio = {VEXO_DEVICE_KIND_AUDIO_OUTPUT, "cannot find default audio device\n",
                                  "create audio capture failed\n", "audioCapture.Start failed\n"};
const AudioSearch kMicrophone = {VEXO_DEVICE_KIND_AUDIO_INPUT, "cannot find default microphone audio device\n",
                                 "create microphone audio capture failed\n", "microphoneCapture.Start failed\n"};

// An SDK status as the session's own. The SDK's -3, -4 and -5 say that it
// refused a value that we passed it, which comes from the settings: the
// host hears of invalid parameters (kStatusInvalidArgument), not of the
// program's own meanings of those numbers (an audio device given, an array
// full). Every other SDK status passes through.
[[nodiscard]] int32_t SessionStatus(int32_t sdkStatus) {
  switch (sdkStatus) {
    case VEXO_STATUS_INVALID_ARGUMENT:
    case VEXO_STATUS_OUT_OF_RANGE:
    case VEXO_STATUS_BUFFER_TOO_SMALL:
      return kStatusInvalidArgument;
    default:
      return sdkStatus;
  }
}

// An SDK call that returned success without its object failed all the same.
[[nodiscard]] int32_t FailureOf(int32_t status) { return status == VEXO_STATUS_OK ? kStatusFailed : status; }

class Session {
 public:
  explicit Session(SessionData& data) : s_(data), run_(*data.run), options_(*data.options), log_(data.log) {}

  [[nodiscard]] uint32_t Run() {
    if (!SetUp()) error_ = true;
    TearDown();
    // The thread's exit code and the run's record of failed sessions agree.
    if (error_) run_.MarkSessionFailed();
    return error_ ? 1 : 0;
  }

 private:
  bool RenderTarget() const { return options_.renderTargetMode; }
  bool AsyncGrab() const { return options_.grabMode == 2 || options_.grabMode == 3; }

  // A failure: print, remember, and leave set-up for the teardown.
  bool Fail(const char* message) {
    DebugPrint(1, log_, "%s", message);
    error_ = true;
    return false;
  }
  // `status` is an SDK status or one of the session's own; the message shows
  // it as it came.
  bool Fail(const char* message, int32_t status) {
    status_ = SessionStatus(status);
    return Fail(message);
  }
  bool FailWithStatus(const char* what, int32_t status) {
    status_ = SessionStatus(status);
    PrintStatus(log_, what, status);
    error_ = true;
    return false;
  }

  bool Create(const VexoGuid& iid, VexoObject** object, const char* message) {
    status_ = s_.utils->CreateInstance(iid, object);
    if (status_ != VEXO_STATUS_OK || !*object) return Fail(message, FailureOf(status_));
    return true;
  }

  // ---- Set-up, in its order; each step that fails ends it.

  bool SetUp() {
    s_.frameSemaphore = platform::CountingSemaphore::Create(0, 2147483647);
    if (!s_.frameSemaphore) return Fail("Unable to create the frame semaphore\n", kStatusGeneralFailure);
    if (!FindTargetByName()) return false;
    if (!CreateStreamOutput()) return false;
    if (!(RenderTarget() ? SetUpRenderTarget() : SetUpDisplay())) return false;
    if (!SetUpCore()) return false;
    if (!InitCapture()) return false;
    if (options_.encodeTexture && !SetUpEncoder()) return false;
    if (!OpenRawOutput()) return false;
    if (!InitStreamOutput()) return false;
    if (!SetUpAudio()) return false;
    if (!StartChild()) return false;
    if (options_.commandDelayMs != 0) platform::SleepMs(options_.commandDelayMs);
    if (!StartAsyncCapture()) return false;
    if (!StartStreamOutput()) return false;
    return RunLoops();
  }

  // A render target named by its executable: the one process of that name.
  bool FindTargetByName() {
    if (!RenderTarget() || options_.processId != 0) return true;
    options_.processId = FindUniqueProcessByName(options_.processName);
    if (options_.processId == 0)
      return Fail("ERROR: target process with specified name not found or found more than one instance \n",
                  kStatusProcessNotFound);
    return true;
  }

  bool CreateStreamOutput() {
    if (options_.url[0] == '\0') return true;
    try {
      s_.output = std::make_shared<FFrtmp>(&run_);
    } catch (...) {
      return Fail("ERROR: unable to initialize ffrtmp utils \n", kStatusSetUpFailed);
    }
    return true;
  }

  bool SetUpRenderTarget() {
    if (!Create(VEXO_IID_ICAPTURE, s_.renderTargetCapture.Receive(),
                "ERROR: unable to create object VEXO_IID_ICAPTURE\n"))
      return false;
    s_.targetInfo.processId = options_.processId;
    status_ = s_.renderTargetCapture.GetRenderTargetInfo(&s_.targetInfo);
    if (status_ == VEXO_STATUS_NOT_FOUND) {
      // No process has the ID (or it has ended): the target is missing, not the SDK.
      PrintStatus(log_, "GetRenderTargetInfo failed", status_);
      return Fail("ERROR: no running process with the ID to capture\n", kStatusProcessNotFound);
    }
    if (status_ != VEXO_STATUS_OK) return FailWithStatus("GetRenderTargetInfo failed", status_);
    FillRenderTargetParams(options_, s_.targetInfo, TakeFirstCrop(options_), &s_.renderTargetParams);
    return true;
  }

  bool SetUpDisplay() {
    vexo::SmartPtr<vexo::DisplayEnumerator> displayEnum;
    if (!Create(VEXO_IID_DISPLAY_ENUMERATOR, displayEnum.Receive(),
                "farcastSdkUtils.CreateInstance(VEXO_IID_DISPLAY_ENUMERATOR, (void**)&displayEnum) failed\n"))
      return false;
    const uint32_t identifier = options_.displayNumber != 0 ? options_.displayNumber : options_.displayId;
    status_ = options_.displayNumber != 0
                  ? displayEnum.GetDisplayBySequence(options_.displayNumber - 1, s_.display.Receive())
                  : displayEnum.GetDisplayById(options_.displayId, s_.display.Receive());
    if (status_ == VEXO_STATUS_NOT_FOUND) {
      // A display number or ID beyond the displays is a bad setting.
      DebugPrint(1, log_, "display is not found, display identificator=  %d\n", int(identifier));
      status_ = kStatusInvalidArgument;
      error_ = true;
      return false;
    }
    if (status_ != VEXO_STATUS_OK || !s_.display) {
      status_ = SessionStatus(FailureOf(status_));
      DebugPrint(1, log_, "display initialization failed, display identificator = %d\n", int(identifier));
      error_ = true;
      return false;
    }
    {
      vexo::SmartPtr<vexo::Attributes> attributes;
      if (s_.display.QueryInterface(VEXO_IID_IATTRIBUTES, attributes.Receive()) != VEXO_STATUS_OK)
        DebugPrint(1, log_, "display->QueryInterface(VEXO_IID_IATTRIBUTES, &attributes) failed\n");
    }
    displayEnum.Reset();

    if (!Create(VEXO_IID_IDTCAPTURE, s_.desktopCapture.Receive(),
                "ERROR: unable to create object VEXO_IID_IDTCAPTURE\n"))
      return false;
    FillDesktopParams(options_, s_.display.Get(), TakeFirstCrop(options_), &s_.desktopParams);
    return true;
  }

  // The core object, and the mouse mode, complete the capture's block.
  bool SetUpCore() {
    if (!Create(VEXO_IID_ICORE, s_.core.Receive(), "ERROR: unable to create object VEXO_IID_ICORE\n")) return false;
    const uint32_t mouseMode = options_.captureMouse ? VEXO_MOUSE_MODE_BLEND : VEXO_MOUSE_MODE_NONE;
    if (RenderTarget()) {
      s_.renderTargetParams.core = s_.core.Get();
      s_.renderTargetParams.mouseMode = mouseMode;
    } else {
      s_.desktopParams.core = s_.core.Get();
      s_.desktopParams.mouseMode = mouseMode;
    }
    return true;
  }

  bool InitCapture() {
    if (RenderTarget()) {
      s_.renderTargetParams.grabMode = options_.grabMode == 2 ? VEXO_RT_GRAB_MODE_ASYNC : VEXO_RT_GRAB_MODE_SYNC;
      status_ = s_.renderTargetCapture.CaptureFrameInit(&s_.renderTargetParams);
    } else {
      vexo::SmartPtr<vexo::Attributes> attributes;
      status_ = s_.display.QueryInterface(VEXO_IID_IATTRIBUTES, attributes.Receive());
      if (status_ != VEXO_STATUS_OK)
        return Fail("display->QueryInterface(VEXO_IID_IATTRIBUTES, &attributes) failed\n", status_);
      status_ = s_.desktopCapture.CaptureFrameInit(&s_.desktopParams);
    }
    // A positive status is a warning and is accepted.
    if (status_ < 0) return FailWithStatus("\nCaptureFrameInit failed", status_);
    return true;
  }

  bool SetUpEncoder() {
    s_.encodeEnabled = 1;
    if (options_.presetId > VEXO_PRESET_REMOTE_DESKTOP) return Fail("Unknown preset id\n");
    if (!Create(VEXO_IID_IENCODE, s_.encoder.Receive(), "ERROR: unable to create object VEXO_IID_IENCODE\n"))
      return false;

    EncodeParams params;
    if (RenderTarget()) {
      const RenderTargetCaptureParams& p = s_.renderTargetParams;
      FillEncodeParams(options_, p.outputFourcc, p.outputWidth, p.outputHeight, p.destinationRect, s_.core.Get(),
                       &params);
    } else {
      // The display capture decides the sizes; ask it what it chose.
      DesktopCaptureParams p = {};
      status_ = s_.desktopCapture.GetCaptureParams(&p);
      if (status_ != VEXO_STATUS_OK) return FailWithStatus("GetCaptureParams failed", status_);
      FillEncodeParams(options_, p.outputFourcc, p.allocWidth, p.allocHeight, p.destinationRect, s_.core.Get(),
                       &params);
    }
    status_ = s_.encoder.EncodeFrameInit(&params);
    if (status_ != VEXO_STATUS_OK) return FailWithStatus("EncodeFrameInit failed", status_);
    EncodeParams actual = {};
    status_ = s_.encoder.GetEncodeParams(&actual);
    if (status_ != VEXO_STATUS_OK)
      return Fail("GetEncodeParams failed after encoder initialization! Unexpected error.\n", status_);
    return true;
  }

  bool OpenRawOutput() {
    if (!options_.outputRequested || s_.output) return true;
    // Standard output is left in its mode and never closed.
    if (WritesStandardOutput(options_)) {
      s_.outputFile = stdout;
      return true;
    }
    s_.outputFile = std::fopen(options_.outFile.c_str(), "wb");
    if (!s_.outputFile) {
      DebugPrint(1, log_, "Cannot open file: %s!\n", options_.outFile.c_str());
      error_ = true;
      return false;
    }
    return true;
  }

  bool InitStreamOutput() {
    if (!s_.output) return true;
    status_ = s_.output->FFInitFfrtmp(options_.url, log_);
    if (status_ != kStatusOk) return Fail("FFInitFfrtmp failed!\n");
    if (options_.frcMode == VEXO_FRC_MODE_FIXED) s_.output->SetFrameRate(options_.framesPerSecond);
    return true;
  }

  bool SetUpAudio() {
    if (!Create(VEXO_IID_DEVICE_ENUMERATOR, deviceEnum_.Receive(),
                "Failed to CreateInstance with guid == VEXO_IID_DEVICE_ENUMERATOR!\n"))
      return false;
    if (!s_.output) return true;
    if (options_.captureAudio &&
        !SetUpAudioSource(kSystemAudio, audioDevice_, s_.audioCapture, options_.audioBitrate, &s_.audioStreamIndex))
      return false;
    if (options_.captureMicrophone &&
        !SetUpAudioSource(kMicrophone, microphoneDevice_, s_.microphoneCapture, options_.microphoneAudioBitrate,
                          &s_.microphoneStreamIndex))
      return false;
    return true;
  }

  // Finds the default device of the kind, starts a capture on it and adds
  // its audio stream to the output.
  bool SetUpAudioSource(const AudioSearch& search, vexo::SmartPtr<vexo::AudioDevice>& device,
                        vexo::SmartPtr<vexo::Capture>& capture, uint32_t bitRate, uint64_t* streamIndex) {
    if (!FindDefaultDevice(search, device)) return false;
    status_ = device.CreateCapture(capture.Receive());
    if (status_ != VEXO_STATUS_OK || !capture) return Fail(search.createFailed, FailureOf(status_));
    status_ = capture.Start();
    if (status_ != VEXO_STATUS_OK) return Fail(search.startFailed, status_);
    status_ = s_.output->FFAddAudioStream(capture.Get(), bitRate, streamIndex);
    if (status_ != kStatusOk) return Fail("FFAddAudioStream failed!\n");
    return true;
  }

  // The default device of the search's kind, into `device`.
  bool FindDefaultDevice(const AudioSearch& search, vexo::SmartPtr<vexo::AudioDevice>& device) {
    // The index is 8 bits wide: after 256 devices without a default the
    // search has seen them all.
    for (unsigned index = 0; index < 256; ++index) {
      status_ = deviceEnum_.EnumDevices(search.kind, index, device.Receive());
      // The devices ended without a default one: the system has no device of
      // the kind, which is no missing SDK (kStatusGeneralFailure, as below).
      if (status_ == VEXO_STATUS_NOT_FOUND) return Fail("No more devices\n\n", kStatusGeneralFailure);
      if (status_ != VEXO_STATUS_OK || !device) {
        status_ = SessionStatus(FailureOf(status_));
        DebugPrint(1, log_, "Failed to EnumDevices with index == %d!\n", int(index));
        error_ = true;
        return false;
      }
      bool isDefault = false;
      if (device.IsDefault(&isDefault) != VEXO_STATUS_OK) return Fail(search.noDefault, kStatusGeneralFailure);
      if (isDefault) break;
      device.Reset();
    }
    if (!device) return Fail("No more devices\n\n", kStatusGeneralFailure);
    return true;
  }

  bool StartChild() {
    if (options_.command.empty()) return true;
    if (RenderTarget()) return Fail("Process creation and RT capture are not compatible\n");
    if (!options_.commandOutput.empty()) {
      s_.redirectFile = platform::RedirectFile::OpenForAppend(options_.commandOutput);
      if (!s_.redirectFile) return Fail("Failed to create file to redirect process output \n");
    }
    s_.child = platform::ChildProcess::Start(options_.command, s_.redirectFile.get());
    if (!s_.child) return Fail("Failed to create process to capture \n");
    return true;
  }

  // An asynchronous render-target grab runs from its CaptureStart.
  bool StartAsyncCapture() {
    if (!RenderTarget() || !AsyncGrab()) return true;
    status_ = s_.renderTargetCapture.CaptureStart();
    if (status_ != VEXO_STATUS_OK)
      return FailWithStatus("CaptureStart() for mode == VEXO_RT_GRAB_MODE_ASYNC failed", status_);
    return true;
  }

  // The stream output starts, and with it the audio feed.
  bool StartStreamOutput() {
    if (!s_.output) return true;
    status_ = s_.output->FFStartOutput();
    if (status_ != kStatusOk) return Fail("FFStartOutput failed!\n");
    if ((options_.captureAudio || options_.captureMicrophone) && !StartTask(&audioFeed_, &AudioCaptureFeed, &s_))
      return FailWithStatus("Audio capture thread failed!", kStatusGeneralFailure);
    return true;
  }

  bool RunLoops() {
    const bool ran = RunTasks();
    // The loops have ended; the audio feed ends at sessionStop. It must be
    // gone before its captures and the output are stopped under it.
    s_.sessionStop.exchange(true);
    EndAudioFeed();
    return ran;
  }

  bool RunTasks() {
    std::future<int32_t> capture;
    if (!StartTask(&capture, &CaptureLoop, &s_)) return FailWithStatus("Capture thread failed!", kStatusGeneralFailure);

    int32_t encodeStatus = kStatusOk;
    if (s_.encodeEnabled != 0) {
      std::future<int32_t> encode;
      if (StartTask(&encode, &EncodeLoop, &s_)) {
        encodeStatus = WaitTask(encode);
      } else {
        encodeStatus = kStatusGeneralFailure;
      }
      // The encoder has finished: end the capture task.
      s_.sessionStop.exchange(true);
    }
    const int32_t captureStatus = WaitTask(capture);

    if (captureStatus != kStatusOk) return FailWithStatus("Capture thread failed!", captureStatus);
    status_ = encodeStatus;
    if (encodeStatus != kStatusOk) return FailWithStatus("Encode thread failed!", encodeStatus);
    return true;
  }

  // The feed's result is not the session's: a failure of the audio reaches
  // the session through audioFeedFailed, which the teardown looks at.
  void EndAudioFeed() { static_cast<void>(WaitTask(audioFeed_)); }

  // ---- Teardown, in its fixed order.

  void TearDown() {
    ReleaseChild();
    StopAsyncCapture();
    StopAudioCaptures();
    StopStreamOutput();
    NoteAudioFeedFailure();
    run_.SetCaptureActive(false);
    ShutDownCapture();
    EndAudioFeed();
    if (s_.output) {
      if (s_.audioCapture) PrintStatisticsOf(s_.audioCapture);
      if (s_.microphoneCapture) PrintStatisticsOf(s_.microphoneCapture);
    }
    CloseRawOutput();
    s_.output.reset();
    audioDevice_.Reset();
    microphoneDevice_.Reset();
    deviceEnum_.Reset();
    ReportEnd();
  }

  void ReleaseChild() {
    s_.child.reset();  // the child itself keeps running
    s_.redirectFile.reset();
  }

  void StopAsyncCapture() {
    if (!RenderTarget() || !AsyncGrab() || !s_.renderTargetCapture) return;
    // An earlier failure keeps its own status: the host is told why the
    // session failed, not that the capture stopped well afterwards.
    const int32_t stopStatus = s_.renderTargetCapture.CaptureStop();
    if (!error_) status_ = stopStatus;
    if (stopStatus != VEXO_STATUS_OK) {
      PrintStatus(log_, "CaptureStop failed", stopStatus);
      error_ = true;
    }
  }

  void StopAudioCaptures() {
    if (s_.audioCapture && s_.audioCapture.Stop() != VEXO_STATUS_OK) error_ = true;
    if (s_.microphoneCapture && s_.microphoneCapture.Stop() != VEXO_STATUS_OK) error_ = true;
  }

  void StopStreamOutput() {
    if (!s_.output) return;
    try {
      // An output that did not finish (no header, a write, the trailer or
      // the close failed) leaves an incomplete file or stream: the session
      // failed, whatever ended it. The output printed the cause.
      const int32_t stopped = s_.output->FFStopStreaming();
      if (stopped != kStatusOk) {
        DebugPrint(1, log_, "The stream output did not finish: what it holds is incomplete\n");
        if (!error_) status_ = stopped;
        error_ = true;
      }
    } catch (...) {
      DebugPrint(1, log_, "FFStopStreaming failed!\n");
      status_ = kStatusFailed;
      error_ = true;
    }
  }

  // The feed ended the stream under a failure of its own: that is the
  // session's failure too, not a finished stream.
  void NoteAudioFeedFailure() {
    if (!s_.audioFeedFailed) return;
    DebugPrint(1, log_, "Audio capture feed failed!\n");
    if (!error_) status_ = kStatusSetUpFailed;
    error_ = true;
  }

  void PrintStatisticsOf(const vexo::Binding<vexo::UnknownService>& object) {
    vexo::SmartPtr<vexo::Statistic> statistics;
    if (object.QueryInterface(VEXO_IID_STATISTIC, statistics.Receive()) != VEXO_STATUS_OK) return;
    PrintStatistics(statistics, log_);
  }

  // The encoder's and the capture's statistics, then the capture's shutdown.
  void ShutDownCapture() {
    if (options_.encodeTexture && s_.encoder) PrintStatisticsOf(s_.encoder);
    vexo::Status shutdown = VEXO_STATUS_OK;
    if (RenderTarget() && s_.renderTargetCapture) {
      PrintStatisticsOf(s_.renderTargetCapture);
      shutdown = s_.renderTargetCapture.CaptureFrameShutdown();
    } else if (!RenderTarget() && s_.desktopCapture) {
      PrintStatisticsOf(s_.desktopCapture);
      shutdown = s_.desktopCapture.CaptureFrameShutdown();
    }
    if (shutdown != VEXO_STATUS_OK) {
      status_ = shutdown;
      PrintStatus(log_, "CaptureFrameShutdown failed", shutdown);
      error_ = true;
    }
  }

  // The raw file is complete only once its last bytes are taken.
  void CloseRawOutput() {
    if (s_.outputFile == stdout) {
      if (std::fflush(stdout) != 0) {
        DebugPrint(1, log_, "Cannot flush standard output!\n");
        FailAtTeardown();
      }
    } else if (s_.outputFile) {
      // The buffer's last bytes are written by an explicit flush first: some
      // C runtimes' fclose reports success when they cannot be written.
      const bool flushed = std::fflush(s_.outputFile) == 0;
      if (std::fclose(s_.outputFile) != 0 || !flushed) {
        DebugPrint(1, log_, "Cannot close file: %s!\n", options_.outFile.c_str());
        FailAtTeardown();
      }
    }
    s_.outputFile = nullptr;
  }

  // The last word, after every call of the teardown, matches the exit code.
  void ReportEnd() {
    if (!error_) {
      DebugPrint(1, stderr, "Capture session #%d finished\n", int(s_.index));
    } else {
      run_.ReportStart(FailureOf(status_));
      DebugPrint(1, stderr, "Capture session #%d is cancelled due to errors\n", int(s_.index));
    }
  }

  // A failure of the teardown's own: an earlier failure keeps its status.
  void FailAtTeardown() {
    if (!error_) status_ = kStatusSetUpFailed;
    error_ = true;
  }

  SessionData& s_;
  RunContext& run_;
  SessionOptions& options_;
  FILE* const log_;
  int32_t status_ = kStatusOk;
  bool error_ = false;
  vexo::SmartPtr<vexo::DeviceEnumerator> deviceEnum_;
  vexo::SmartPtr<vexo::AudioDevice> audioDevice_;
  vexo::SmartPtr<vexo::AudioDevice> microphoneDevice_;
  std::future<int32_t> audioFeed_;
};

}  // namespace

uint32_t CaptureSession(void* argument) {
  auto* session = static_cast<SessionData*>(argument);
  if (!session) return static_cast<uint32_t>(kStatusNullArgument);
  if (!session->run || !session->options || !session->log || !session->utils) {
    DebugPrint(1, stderr, "Null input parameters\n");
    return static_cast<uint32_t>(kStatusNullArgument);
  }
  try {
    return Session(*session).Run();
  } catch (...) {
    // Nothing may leave the session's thread; what is left is torn down by
    // the holders' destructors.
    session->run->SetCaptureActive(false);
    session->run->MarkSessionFailed();
    session->run->ReportStart(kStatusFailed);
    DebugPrint(1, stderr, "Capture session #%d is cancelled due to errors\n", int(session->index));
    return 1;
  }
}

}  // namespace lumeno
