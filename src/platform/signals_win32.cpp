// Windows stop requests: the console's Ctrl+C and Ctrl+Break, and its window
// closing (or the user's session ending), through SetConsoleCtrlHandler.
// Contract:
// - The console routine only counts the request (ReleaseSemaphore) and tells
//   the system that it was handled. A watcher thread, started once and never
//   ended, takes the requests one by one and calls the installed handler in
//   ordinary thread context, once per request.
// - RemoveStopHandler() takes our routine off the console's list, so the
//   routines installed before it (in the end the system's ExitProcess)
//   answer the next request.
// - At a close, the console routine does not return: the system ends the
//   process after its grace (about 5 s), or the program's own end does.
// - RaiseStopRequest() delivers a Ctrl+C to this process alone, as the
//   console would: to our routine while it is installed, otherwise the
//   default reaction, the end with STATUS_CONTROL_C_EXIT.
//   GenerateConsoleCtrlEvent would reach every process on the console, our
//   parent and children included.
#include "platform/signals.h"

#include <windows.h>

#include "platform/console_control_win32.h"
#include "platform/signals_backend.h"

#include <atomic>
#include <climits>

namespace lumeno::platform {

namespace {

// ntstatus.h's value; <windows.h> does not define it for every SDK.
constexpr DWORD kControlCExit = 0xC000013AUL;

// Guarded by the installation lock of signals_common.cpp.
struct StopState {
  HANDLE requests = nullptr;
};

// Never destroyed: the watcher outlives main().
StopState& State() {
  static StopState* state = new StopState();
  return *state;
}

std::atomic<HANDLE> requests{nullptr};
std::atomic<bool> routineInstalled{false};

BOOL WINAPI OnConsoleControl(DWORD type) {
  const bool closing = type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && !closing) return FALSE;
  // A full count already holds enough requests; this one may be dropped.
  ReleaseSemaphore(requests.load(), 1, nullptr);
  // The console window closing (or the session ending): the system ends the
  // process as soon as this routine returns, and at the latest after its
  // grace of a few seconds. Holding on gives the orderly stop that time to
  // finish the outputs; the program's own end then ends this thread too.
  if (closing) Sleep(INFINITE);
  return TRUE;
}

DWORD WINAPI Watch(void* argument) {
  const HANDLE pending = static_cast<HANDLE>(argument);
  for (;;) {
    if (WaitForSingleObject(pending, INFINITE) != WAIT_OBJECT_0) return 1;
    detail::CallStopHandler();
  }
}

}  // namespace

bool detail::StartStopWatcher() {
  StopState& state = State();
  if (state.requests != nullptr) return true;
  HANDLE pending = CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
  if (pending == nullptr) return false;
  HANDLE watcher = CreateThread(nullptr, 0, Watch, pending, 0, nullptr);
  if (watcher == nullptr) {
    CloseHandle(pending);
    return false;
  }
  CloseHandle(watcher);  // runs detached
  state.requests = pending;
  requests.store(pending);
  return true;
}

bool detail::InstallStopRoutine() {
  if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) return false;
  routineInstalled.store(true);
  return true;
}

void detail::RemoveStopRoutine() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  routineInstalled.store(false);
}

bool detail::DeliverConsoleControl(unsigned long type) { return OnConsoleControl(type) != FALSE; }

bool RaiseStopRequest() {
  if (routineInstalled.load()) return OnConsoleControl(CTRL_C_EVENT) != FALSE;
  ExitProcess(kControlCExit);
}

}  // namespace lumeno::platform
