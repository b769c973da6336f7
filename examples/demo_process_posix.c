#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "demo_process.h"

static pid_t game = -1;

uint32_t demo_start_game(const char* self, const char* name) {
  char path[4096];
  const char* slash = strrchr(self, '/');
  if (slash) {
    snprintf(path, sizeof path, "%.*s/%s", (int)(slash - self), self, name);
  } else {
    snprintf(path, sizeof path, "%s", name);
  }
  game = fork();
  if (game == 0) {
    execl(path, name, (char*)NULL);
    perror("cannot start the game");
    _exit(127);
  }
  if (game < 0) {
    perror("fork");
    return 0;
  }
  return (uint32_t)game;
}

void demo_stop_game(void) {
  if (game <= 0) return;
  kill(game, SIGTERM);
  waitpid(game, NULL, 0);
  game = -1;
}

void demo_sleep_ms(unsigned milliseconds) {
  struct timespec wait = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
  nanosleep(&wait, NULL);
}
