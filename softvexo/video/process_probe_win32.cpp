// Windows: a process is alive while a handle to it is not signalled. The
// IDs are the system's own, as GetWindowThreadProcessId and CreateProcess
// give them (src/platform/process_win32.cpp finds render targets that way).
#include <windows.h>

#include "video/process_probe.h"

namespace softvexo {

bool ProcessAlive(uint32_t pid) {
  if (pid == 0) return false;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) {
    // A process of another user or a protected one still exists; an ID that
    // names nothing answers ERROR_INVALID_PARAMETER.
    return GetLastError() == ERROR_ACCESS_DENIED;
  }
  const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

}  // namespace softvexo
