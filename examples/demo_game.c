/* A stand-in for a game: a process that runs until it is told to stop.
 * softvexo renders a synthetic picture for whichever live process a host
 * asks it to capture, so all this program needs to do is exist. */
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

static volatile sig_atomic_t running = 1;

static void on_stop(int signal_number) {
  (void)signal_number;
  running = 0;
}

int main(void) {
  signal(SIGTERM, on_stop);
  signal(SIGINT, on_stop);
  while (running) sleep(1);
  return 0;
}
