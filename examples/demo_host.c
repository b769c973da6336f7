/* An example host: starts a stand-in game, streams it with Lumeno for ten
 * seconds with system audio, and stops.
 *
 *   lumeno_demo_host [URL] [SECONDS]
 *
 * URL is an output file (MP4 when it ends in ".mp4", FLV otherwise) or an
 * rtmp:// URL; the default is demo.mp4. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lumeno.h"

#define GAME_NAME "lumeno_demo_game"

/* UTF-8 to NUL-terminated UTF-16 (no validation: the demo's own texts). */
static LumenoChar* to_utf16(const char* text) {
  size_t length = strlen(text);
  LumenoChar* out = calloc(length + 1, sizeof(LumenoChar));
  size_t n = 0;
  for (const unsigned char* p = (const unsigned char*)text; *p;) {
    unsigned code = *p++;
    if (code >= 0xF0 && p[0] && p[1] && p[2]) {
      code = ((code & 0x07) << 18) | ((p[0] & 0x3F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      p += 3;
    } else if (code >= 0xE0 && p[0] && p[1]) {
      code = ((code & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if (code >= 0xC0 && p[0]) {
      code = ((code & 0x1F) << 6) | (p[0] & 0x3F);
      p += 1;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out[n++] = (LumenoChar)(0xD800 + (code >> 10));
      out[n++] = (LumenoChar)(0xDC00 + (code & 0x3FF));
    } else {
      out[n++] = (LumenoChar)code;
    }
  }
  return out;
}

static const char* describe(StreamResult result) {
  switch (result) {
    case STREAM_RESULT_OK: return "ok";
    case STREAM_RESULT_UNSUPPORTED: return "not supported by the SDK";
    case STREAM_RESULT_INVALID_PARAMETERS: return "invalid parameters";
    case STREAM_RESULT_FAILED: return "failed";
    case STREAM_RESULT_PROCESS_NOT_FOUND: return "game process not found (or not unique)";
    case STREAM_RESULT_LOG_FILE_FAILED: return "log file not created";
    case STREAM_RESULT_NO_URL: return "no url";
    case STREAM_RESULT_AUDIO_DEVICE_GIVEN: return "audio device given with audio capture";
    case STREAM_RESULT_SDK_NOT_FOUND: return "SDK library not found";
    case STREAM_RESULT_ARRAY_FULL: return "array full";
    case STREAM_RESULT_OUTPUT_NOT_OPENED: return "output could not be opened";
    default: return "unknown result";
  }
}

/* Starts the stand-in game from the folder of this program. */
static pid_t start_game(const char* self) {
  char path[4096];
  const char* slash = strrchr(self, '/');
  if (slash) {
    snprintf(path, sizeof path, "%.*s/" GAME_NAME, (int)(slash - self), self);
  } else {
    snprintf(path, sizeof path, GAME_NAME);
  }
  pid_t pid = fork();
  if (pid == 0) {
    execl(path, GAME_NAME, (char*)NULL);
    perror("cannot start " GAME_NAME);
    _exit(127);
  }
  return pid;
}

int main(int argc, char** argv) {
  const char* url = argc > 1 ? argv[1] : "demo.mp4";
  int seconds = argc > 2 ? atoi(argv[2]) : 10;
  if (seconds <= 0) seconds = 10;

  pid_t game = start_game(argv[0]);
  if (game < 0) {
    perror("fork");
    return 1;
  }
  usleep(200 * 1000); /* let the game appear in the process list */

  LumenoChar* name = to_utf16(GAME_NAME);
  LumenoChar* target = to_utf16(url);
  StreamSettings settings;
  memset(&settings, 0, sizeof settings);
  settings.processName = name;
  settings.framesPerSecond = 60;
  settings.bitrateKbps = 6000;
  settings.url = target;
  settings.captureAudio = 1;

  printf("demo: streaming %s with system audio to %s for %d s\n", GAME_NAME, strncmp(url, "rtmp", 4) == 0 ? "an RTMP server" : url, seconds);
  fflush(stdout);
  StreamResult result = StartStreaming(&settings);
  printf("demo: StartStreaming: %u (%s)\n", (unsigned)result, describe(result));
  int status = 0;
  if (result == STREAM_RESULT_OK) {
    for (int i = 1; i <= seconds; ++i) {
      sleep(1);
      printf("demo: %2d s, capture status %u\n", i, (unsigned)GetCaptureStatus());
      fflush(stdout);
    }
    result = StopStreaming();
    printf("demo: StopStreaming: %u (%s)\n", (unsigned)result, describe(result));
    if (result != STREAM_RESULT_OK) status = 1;
  } else {
    status = 1;
  }

  kill(game, SIGTERM);
  waitpid(game, NULL, 0);
  free(name);
  free(target);
  return status;
}
