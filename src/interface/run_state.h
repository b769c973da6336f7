// The process-wide state of a run, through which the exported functions, the
// worker, the driver and the sessions report to each other. Everything that
// more than one thread of a run touches is here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "interface/lumeno.h"
#include "interface/utf16.h"
#include "platform/thread.h"

namespace lumeno {

// Raised to stop every loop of the run; lowered only when a new run starts.
extern std::atomic<bool> stopFlag;
// True from a session's first frame until the session ends.
extern std::atomic<bool> captureActive;
// The start-up report; stored just before startEvent is signalled.
extern std::atomic<int32_t> startResult;
// True while a run's worker may still be running: raised by StartStreaming as
// it starts one, lowered by the worker as its last act. Unlike the worker's
// handle it survives a StopStreaming that gave up waiting.
extern std::atomic<bool> workerAlive;

// Stores `status` in startResult, then signals startEvent if it exists.
// Safe against StartStreaming closing the event at the same moment.
void ReportStartResult(int32_t status);

// Whether anything was reported since the latest CreateStartEvent. A run
// that ends without a report (stopped before its first frame) must still
// end StartStreaming's wait.
bool StartReported();

// startEvent's life, owned by StartStreaming.
bool CreateStartEvent();
platform::WaitResult WaitStartEvent(uint32_t timeoutMs);
void CloseStartEvent();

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
