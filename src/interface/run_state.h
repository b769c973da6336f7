// The library's process-wide state: its one run context, the worker that runs
// it, and the host's settings that the worker reads. Only the exported
// functions and the worker use it; the parts of a run get the context handed
// down.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/run_context.h"
#include "interface/lumeno.h"
#include "interface/utf16.h"
#include "platform/thread.h"

namespace lumeno {

// The library's one run: StartStreaming clears and starts it, StopStreaming
// stops it, GetCaptureStatus reads it, and the worker hands it to the driver.
RunContext& LibraryRun();

// True while a run's worker may still be running: raised by StartStreaming as
// it starts one, lowered by the worker as its last act. Unlike the worker's
// handle it survives a StopStreaming that gave up waiting.
extern std::atomic<bool> workerAlive;

// The host's settings as StartStreaming copied them. The string fields of
// `settings` point into the owned texts (or are null).
struct SettingsCopy {
  StreamSettings settings = {};
  Utf16String processName;
  Utf16String url;
  Utf16String audioDevice;

  SettingsCopy() = default;
  SettingsCopy(const SettingsCopy&) = delete;
  SettingsCopy& operator=(const SettingsCopy&) = delete;
};

// settingsCopy: installed by StartStreaming, released by StopStreaming. The
// worker holds a share while it reads it, so a release never pulls the texts
// from under it.
void InstallSettingsCopy(std::shared_ptr<const SettingsCopy> copy);
std::shared_ptr<const SettingsCopy> CurrentSettingsCopy();
void ReleaseSettingsCopy();

// workerThread: the handle of the latest run's worker. Installing closes the
// previous handle; taking leaves none behind.
void InstallWorkerThread(platform::Thread worker);
platform::Thread TakeWorkerThread();

}  // namespace lumeno
