// The four functions the host sees. A run is a handshake: StartStreaming
// starts the worker and blocks until a session's first frame, or a failure
// anywhere, is reported through the run context's start event.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "base/debug_print.h"
#include "interface/audio_devices.h"
#include "interface/lumeno.h"
#include "interface/run_state.h"
#include "interface/stream_result.h"
#include "interface/streaming_worker.h"
#include "interface/utf16.h"
#include "platform/clock.h"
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

// The libraries that the build binds on first use, ':'-separated: on Windows
// the FFmpeg DLLs, which lumeno.dll delay-loads (cmake/windows_products.cmake).
// Elsewhere none: the system loads them with the library.
#ifndef LUMENO_FIRST_USE_LIBRARIES
#define LUMENO_FIRST_USE_LIBRARIES ""
#endif

// Loads every first-use library by name while the library search directory
// points at our folder, and keeps each for the life of the process: a
// library first touched later (during a stop, say) would be searched for
// without our folder. Returns false, after naming on stderr what is missing
// from the folder and what could not be loaded, when one is not loaded.
bool LoadFirstUseLibraries() {
  static std::mutex mutex;
  static std::vector<std::string> loaded;
  static std::vector<platform::Library*> kept;
  const std::lock_guard<std::mutex> lock(mutex);
  const std::string names = LUMENO_FIRST_USE_LIBRARIES;
  const std::string directory = platform::LibrarySearchDirectory();
  std::string absent;    // not in our folder
  std::string unusable;  // there, but it or one of its imports did not load
  for (size_t start = 0; start < names.size();) {
    size_t end = names.find(':', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    bool known = false;
    for (const std::string& done : loaded) known = known || done == name;
    if (known) continue;
    if (platform::Library* library = platform::LoadLibrary(name)) {
      kept.push_back(library);
      loaded.push_back(name);
      continue;
    }
    const std::string file = directory + platform::PathSeparator() + name;
    const std::u8string utf8(file.begin(), file.end());
    std::error_code error;
    std::string& list = directory.empty() || std::filesystem::exists(std::filesystem::path(utf8), error)
                            ? unusable
                            : absent;
    list += list.empty() ? name : ", " + name;
  }
  if (absent.empty() && unusable.empty()) return true;
  const char* folder = directory.empty() ? "the library's folder" : directory.c_str();
  if (!absent.empty()) {
    DebugPrint(1, stderr, "Lumeno: missing from %s: %s; the stream output needs it beside the library\n",
               folder, absent.c_str());
  }
  if (!unusable.empty()) {
    DebugPrint(1, stderr, "Lumeno: cannot load %s from %s (or a DLL that it imports)\n", unusable.c_str(),
               folder);
  }
  return false;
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

// Steps of StartStreaming, in a run that has begun, up to the mapped report.
// Ends the run again when no worker was started.
StreamResult StartRun(const StreamSettings& settings) {
  struct NoWorker {
    bool started = false;
    ~NoWorker() {
      if (!started) EndRun();
    }
  } noWorker;

  RunContext& run = LibraryRun();
  if (!run.OpenStartEvent()) return STREAM_RESULT_FAILED;
  std::shared_ptr<SettingsCopy> copy = CopySettings(settings);
  if (!copy) return STREAM_RESULT_INVALID_PARAMETERS;
  InstallSettingsCopy(std::move(copy));

  auto worker = std::make_shared<platform::Thread>(platform::Thread::Start(&StreamingWorker, nullptr));
  if (!worker->Valid()) return STREAM_RESULT_FAILED;
  noWorker.started = true;
  worker->SetTimeCriticalPriority();
  InstallWorkerThread(std::move(worker));

  if (run.WaitStartEvent(kStartTimeoutMs) != platform::WaitResult::Signaled) return STREAM_RESULT_FAILED;
  return MapStatus(run.StartUpResult());
}

}  // namespace
}  // namespace lumeno

using namespace lumeno;

extern "C" {

LUMENO_API StreamResult StartStreaming(const StreamSettings* settings) {
  const SavedDllDirectory directory = SetModuleDllDirectory();
  // Neither a call without settings nor a second run at a time starts
  // anything, so they leave a running stream alone.
  if (settings == nullptr) {
    RestoreDllDirectory(directory);
    return STREAM_RESULT_INVALID_PARAMETERS;
  }
  bool firstUseLoaded = false;
  try {
    firstUseLoaded = LoadFirstUseLibraries();
  } catch (...) {
  }
  if (!firstUseLoaded) {
    RestoreDllDirectory(directory);
    return STREAM_RESULT_OUTPUT_NOT_OPENED;
  }
  if (!BeginRun()) {
    RestoreDllDirectory(directory);
    return STREAM_RESULT_FAILED;
  }

  StreamResult result = STREAM_RESULT_FAILED;
  try {
    result = StartRun(*settings);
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
  const uint64_t stopped = StopRun();
  ReleaseSettingsCopy();
  // Every caller waits for the run's end, whichever thread it is on and
  // whether or not the worker has started yet: only then is the output
  // complete and the library's code left.
  const uint64_t start = platform::TickCountMs();
  bool ended = WaitForRunEnd(kStopTimeoutMs);
  if (std::shared_ptr<platform::Thread> worker = CurrentWorkerThread()) {
    if (ended) {
      // The worker ends the run as its last act; its thread leaves at once.
      const uint64_t waited = platform::TickCountMs() - start;
      const uint32_t left = waited >= kStopTimeoutMs ? 0 : kStopTimeoutMs - static_cast<uint32_t>(waited);
      ended = worker->Wait(left) == platform::WaitResult::Signaled;
    }
    // A worker that did not end goes on without its handle.
    ClearWorkerThread(worker);
  }
  // A stream whose session failed, at the stop or before it, did not
  // finish cleanly: its file or stream is incomplete.
  return ended && !RunEndedFailed(stopped) ? STREAM_RESULT_OK : STREAM_RESULT_FAILED;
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
