// The four functions the host sees. A run is a handshake: StartStreaming
// starts the worker and blocks until a session's first frame, or a failure
// anywhere, is reported through the run context's start event.
#include <memory>
#include <string>

#include "interface/audio_devices.h"
#include "interface/lumeno.h"
#include "interface/run_state.h"
#include "interface/stream_result.h"
#include "interface/streaming_worker.h"
#include "interface/utf16.h"
#include "platform/library.h"
#include "platform/thread.h"

namespace lumeno {
namespace {

constexpr uint32_t kStartTimeoutMs = 60000;
constexpr uint32_t kStopTimeoutMs = 60000;
// Text buffer of the copy, terminator included.
constexpr size_t kSettingsTextCapacity = 260;

// The library search directory as StartStreaming found it.
struct SavedDllDirectory {
  bool switched = false;
  std::string savedDllDirectory;  // empty: none, the system's default search
};

// Points the library search directory at our own folder for the length of
// one StartStreaming, so that what the run loads by name is found beside us.
SavedDllDirectory SetModuleDllDirectory() {
  SavedDllDirectory saved;
  const std::string path = platform::ModulePathOf(reinterpret_cast<const void*>(&StartStreaming));
  const size_t cut = path.rfind(platform::PathSeparator());
  if (path.empty() || cut == std::string::npos) return saved;
  saved.savedDllDirectory = platform::LibrarySearchDirectory();
  saved.switched = platform::SetLibrarySearchDirectory(path.substr(0, cut));
  return saved;
}

// Restores only what SetModuleDllDirectory changed.
void RestoreDllDirectory(const SavedDllDirectory& saved) {
  if (saved.switched) platform::SetLibrarySearchDirectory(saved.savedDllDirectory);
}

// Copies one text of the host's record; false when it does not fit the
// copy's buffer.
bool CopyText(const LumenoChar* text, Utf16String& owned, const LumenoChar*& field) {
  field = nullptr;
  if (text == nullptr) return true;
  const size_t length = Utf16Length(text, kSettingsTextCapacity);
  if (length >= kSettingsTextCapacity) return false;
  owned.assign(text, length);
  field = owned.c_str();
  return true;
}

// Null when a text is too long for the copy.
std::shared_ptr<SettingsCopy> CopySettings(const StreamSettings& settings) {
  auto copy = std::make_shared<SettingsCopy>();
  copy->settings = settings;
  const LumenoChar* field = nullptr;
  if (!CopyText(settings.processName, copy->processName, field)) return nullptr;
  copy->settings.processName = field;
  if (!CopyText(settings.url, copy->url, field)) return nullptr;
  copy->settings.url = field;
  if (!CopyText(settings.audioDevice, copy->audioDevice, field)) return nullptr;
  copy->settings.audioDevice = field;
  return copy;
}

// Steps of StartStreaming up to the mapped report. Lowers workerAlive again
// when no worker was started.
StreamResult StartRun(const StreamSettings* settings) {
  struct NoWorker {
    bool started = false;
    ~NoWorker() {
      if (!started) workerAlive.store(false);
    }
  } noWorker;

  if (settings == nullptr) return STREAM_RESULT_INVALID_PARAMETERS;
  RunContext& run = LibraryRun();
  if (!run.OpenStartEvent()) return STREAM_RESULT_FAILED;
  std::shared_ptr<SettingsCopy> copy = CopySettings(*settings);
  if (!copy) return STREAM_RESULT_INVALID_PARAMETERS;
  InstallSettingsCopy(std::move(copy));

  // A run may follow a run: the earlier stop must not end this one.
  run.ClearStop();
  run.ClearSessionFailed();
  platform::Thread worker = platform::Thread::Start(&StreamingWorker, nullptr);
  if (!worker.Valid()) return STREAM_RESULT_FAILED;
  noWorker.started = true;
  worker.SetTimeCriticalPriority();
  InstallWorkerThread(std::move(worker));

  if (run.WaitStartEvent(kStartTimeoutMs) != platform::WaitResult::Signaled) return STREAM_RESULT_FAILED;
  return MapStatus(run.StartResult());
}

}  // namespace
}  // namespace lumeno

using namespace lumeno;

extern "C" {

LUMENO_API StreamResult StartStreaming(const StreamSettings* settings) {
  const SavedDllDirectory directory = SetModuleDllDirectory();
  // One run at a time; a refused call leaves the running one alone.
  bool idle = false;
  if (!workerAlive.compare_exchange_strong(idle, true)) {
    RestoreDllDirectory(directory);
    return STREAM_RESULT_FAILED;
  }

  StreamResult result = STREAM_RESULT_FAILED;
  try {
    result = StartRun(settings);
  } catch (...) {
    result = STREAM_RESULT_FAILED;
  }
  // A failed start leaves no run behind.
  if (result != STREAM_RESULT_OK) StopStreaming();
  LibraryRun().CloseStartEvent();
  RestoreDllDirectory(directory);
  return result;
}

LUMENO_API StreamResult StopStreaming(void) {
  LibraryRun().RequestStop();
  ReleaseSettingsCopy();
  platform::Thread worker = TakeWorkerThread();
  if (!worker.Valid()) return STREAM_RESULT_OK;
  const StreamResult result =
      worker.Wait(kStopTimeoutMs) == platform::WaitResult::Signaled ? STREAM_RESULT_OK : STREAM_RESULT_FAILED;
  // A worker that did not end goes on without its handle.
  worker.Close();
  return result;
}

LUMENO_API uint32_t GetCaptureStatus(void) { return LibraryRun().CaptureActive() ? 1 : 0; }

LUMENO_API StreamResult EnumAudioDevices(AudioDeviceEntry* devices, uint32_t count) {
  try {
    return MapStatus(EnumerateAudioInputs(devices, count));
  } catch (...) {
    return STREAM_RESULT_FAILED;
  }
}

}  // extern "C"
