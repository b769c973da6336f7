/* Built as C: lumeno.h must compile as C11 (its layout checks included), and
 * a C host must reach the four functions by their plain names. */
#include <stddef.h>

#include "interface/lumeno.h"
#include "support/lumeno_text.h"

StreamResult StartWithoutSettingsFromC(void) { return StartStreaming(NULL); }

/* A record filled the way a C host fills it: zeroed, then set by field. */
StreamResult StartWithEmptyUrlFromC(void) {
  static const LumenoChar emptyUrl[] = LUMENO_TEXT("");
  StreamSettings settings = {0};
  settings.processId = 1;
  settings.url = emptyUrl;
  return StartStreaming(&settings);
}

StreamResult StopFromC(void) { return StopStreaming(); }

uint32_t CaptureStatusFromC(void) { return GetCaptureStatus(); }

StreamResult EnumWithZeroCountFromC(void) {
  AudioDeviceEntry entry;
  return EnumAudioDevices(&entry, 0);
}
