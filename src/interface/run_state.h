// The library's process-wide state: its one run context, the worker that runs
// it, and the host's settings that the worker reads. Only the exported
// functions and the worker use it; the parts of a run get the context handed
// down.
#pragma once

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

// The run's life. A run is in progress from BeginRun until EndRun: while
// StartStreaming starts it, while its worker runs, and after a StopStreaming
// that gave up waiting, until the worker's end.
//
// BeginRun: false while a run is in progress; otherwise a run begins, with
// the library run's stop request and failure record cleared. A stop raised
// by StopRun before it stays raised for the new run once BeginRun has
// returned, never lost in between.
bool BeginRun();
// Asks the run to stop. Returns the run that the stop answers for: the one
// in progress, or, when none is, the latest run if no stop has answered for
// it yet (it ended on its own); 0 for none. A run is numbered from 1.
uint64_t StopRun();
// The worker's last act, or StartStreaming's when no worker was started.
// Takes down whether a session of the run failed, and wakes every
// WaitForRunEnd.
void EndRun();
// Waits up to `timeoutMs` for no run to be in progress.
bool WaitForRunEnd(uint32_t timeoutMs);
// Whether the run numbered `run` started (its StartStreaming succeeded) and
// ended with a failed session: a stream that did not finish cleanly. False
// for 0, for a run not yet ended, and for a run whose start failed, which
// StartStreaming's result answers for.
bool RunEndedFailed(uint64_t run);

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

// workerThread: the handle of the latest run's worker, shared, so that every
// StopStreaming can wait on it. Installing lets go of the previous one;
// clearing lets go of `worker` only if it is still the installed one.
void InstallWorkerThread(std::shared_ptr<platform::Thread> worker);
std::shared_ptr<platform::Thread> CurrentWorkerThread();
void ClearWorkerThread(const std::shared_ptr<platform::Thread>& worker);

}  // namespace lumeno
