// One audio device of the device enumerator (AudioDeviceService).
#pragma once

#include <string>

#include "core/controls.h"
#include "core/object.h"

namespace softvexo {

struct AudioDeviceInfo {
  uint32_t kind = 0;        // VEXO_DEVICE_KIND_AUDIO_OUTPUT or _INPUT
  std::string name;         // UTF-8; GetName gives it as UTF-16
  std::string id;           // UTF-8; GetId gives it as UTF-16
  bool isDefault = false;
  bool active = true;
  uint32_t toneHz = 0;      // the tone its captures deliver (synthetic devices)
  std::string pulseSource;  // the PulseAudio source its captures record; empty: the tone
};

// A new AudioDevice (one reference) described by `info`.
VexoObject* NewAudioDevice(AudioDeviceInfo info, const Controls& controls);

}  // namespace softvexo
