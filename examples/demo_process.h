/* The example host's few needs of the operating system: start the stand-in
 * game beside the host's own program, stop it, and sleep. One sibling per
 * system: demo_process_posix.c and demo_process_win32.c. */
#ifndef LUMENO_DEMO_PROCESS_H
#define LUMENO_DEMO_PROCESS_H

#include <stdint.h>

/* Starts the program `name` (without ".exe") from the folder of `self`
 * (argv[0]); its process ID, or 0 when it could not be started. */
uint32_t demo_start_game(const char* self, const char* name);

/* Ends the game started by demo_start_game and waits for it. */
void demo_stop_game(void);

void demo_sleep_ms(unsigned milliseconds);

#endif
