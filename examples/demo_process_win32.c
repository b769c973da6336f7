#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "demo_process.h"

static PROCESS_INFORMATION game;

uint32_t demo_start_game(const char* self, const char* name) {
  (void)self; /* the game sits beside this program, in the module's folder */
  char path[MAX_PATH + 64];
  DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  char* slash = length > 0 && length < MAX_PATH ? strrchr(path, '\\') : NULL;
  if (slash) {
    snprintf(slash + 1, sizeof path - (size_t)(slash + 1 - path), "%s.exe", name);
  } else {
    snprintf(path, sizeof path, "%s.exe", name);
  }
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessA(path, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &game)) {
    fprintf(stderr, "cannot start %s (error %lu)\n", path, (unsigned long)GetLastError());
    return 0;
  }
  CloseHandle(game.hThread);
  return (uint32_t)game.dwProcessId;
}

void demo_stop_game(void) {
  if (!game.hProcess) return;
  TerminateProcess(game.hProcess, 0);
  WaitForSingleObject(game.hProcess, INFINITE);
  CloseHandle(game.hProcess);
  game.hProcess = NULL;
}

void demo_sleep_ms(unsigned milliseconds) { Sleep(milliseconds); }
