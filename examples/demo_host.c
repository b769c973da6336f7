/* An example host: lists the audio input devices, starts a stand-in game,
 * streams it with Lumeno for ten seconds with system audio, and stops.
 *
 *   lumeno_demo_host [URL] [SECONDS]
 *
 * URL is an output file (MP4 when it ends in ".mp4", FLV otherwise) or an
 * rtmp:// URL; the default is demo.mp4. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "demo_process.h"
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

/* NUL-terminated UTF-16 of at most `capacity` units to UTF-8 in `out`
 * (a lone surrogate becomes U+FFFD). */
static void to_utf8(const LumenoChar* text, size_t capacity, char* out, size_t size) {
  size_t n = 0;
  for (size_t i = 0; i < capacity && text[i] && n + 5 < size; ++i) {
    unsigned code = (uint16_t)text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < capacity && (uint16_t)text[i + 1] >= 0xDC00 &&
        (uint16_t)text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + ((uint16_t)text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out[n++] = (char)code;
    } else if (code < 0x800) {
      out[n++] = (char)(0xC0 | (code >> 6));
      out[n++] = (char)(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out[n++] = (char)(0xE0 | (code >> 12));
      out[n++] = (char)(0x80 | ((code >> 6) & 0x3F));
      out[n++] = (char)(0x80 | (code & 0x3F));
    } else {
      out[n++] = (char)(0xF0 | (code >> 18));
      out[n++] = (char)(0x80 | ((code >> 12) & 0x3F));
      out[n++] = (char)(0x80 | ((code >> 6) & 0x3F));
      out[n++] = (char)(0x80 | (code & 0x3F));
    }
  }
  out[n] = 0;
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

/* Prints the audio input devices that EnumAudioDevices lists. */
static void list_audio_devices(void) {
  enum { kCapacity = 16 };
  AudioDeviceEntry* devices = calloc(kCapacity, sizeof *devices);
  if (!devices) return;
  StreamResult result = EnumAudioDevices(devices, kCapacity);
  printf("demo: EnumAudioDevices: %u (%s)\n", (unsigned)result, describe(result));
  if (result == STREAM_RESULT_OK || result == STREAM_RESULT_ARRAY_FULL) {
    /* The array was zeroed: the listed entries are those with a text. */
    for (unsigned i = 0; i < kCapacity && (devices[i].deviceString1[0] || devices[i].deviceString2[0]); ++i) {
      /* The record is packed: its texts are copied out, not pointed into. */
      LumenoChar units[256];
      char name[1024], id[1024];
      memcpy(units, (const char*)&devices[i] + offsetof(AudioDeviceEntry, deviceString1), sizeof units);
      to_utf8(units, 256, name, sizeof name);
      memcpy(units, (const char*)&devices[i] + offsetof(AudioDeviceEntry, deviceString2), sizeof units);
      to_utf8(units, 256, id, sizeof id);
      printf("demo:   %s  [%s]%s%s\n", name, id, devices[i].isDefault ? " (default)" : "",
             devices[i].deviceFlag7 ? "" : " (inactive)");
    }
  }
  fflush(stdout);
  free(devices);
}

int main(int argc, char** argv) {
  const char* url = argc > 1 ? argv[1] : "demo.mp4";
  int seconds = argc > 2 ? atoi(argv[2]) : 10;
  if (seconds <= 0) seconds = 10;

  list_audio_devices();

  uint32_t game = demo_start_game(argv[0], GAME_NAME);
  if (game == 0) return 1;
  demo_sleep_ms(200); /* let the game start up */

  LumenoChar* target = to_utf16(url);
  StreamSettings settings;
  memset(&settings, 0, sizeof settings);
  settings.processId = game;
  settings.framesPerSecond = 60;
  settings.bitrateKbps = 6000;
  settings.url = target;
  settings.captureAudio = 1;

  printf("demo: streaming %s (process %u) with system audio to %s for %d s\n", GAME_NAME, (unsigned)game,
         strncmp(url, "rtmp", 4) == 0 ? "an RTMP server" : url, seconds);
  fflush(stdout);
  StreamResult result = StartStreaming(&settings);
  printf("demo: StartStreaming: %u (%s)\n", (unsigned)result, describe(result));
  int status = 0;
  if (result == STREAM_RESULT_OK) {
    for (int i = 1; i <= seconds; ++i) {
      demo_sleep_ms(1000);
      printf("demo: %2d s, capture status %u\n", i, (unsigned)GetCaptureStatus());
      fflush(stdout);
    }
    result = StopStreaming();
    printf("demo: StopStreaming: %u (%s)\n", (unsigned)result, describe(result));
    if (result != STREAM_RESULT_OK) status = 1;
  } else {
    status = 1;
  }

  demo_stop_game();
  free(target);
  return status;
}
