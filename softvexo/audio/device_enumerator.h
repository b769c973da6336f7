// softvexo/audio: the audio devices, from the enumerator down to their
// captures, the packets these hand out and the test tone. Audio needs only
// core; its clicks and video's flashes meet on the steady clock, not through
// an include.
//
// The audio device enumerator (VEXO_IID_DEVICE_ENUMERATOR): output devices
// (kind 1) and input devices (kind 2) by index; created by
// CreateDeviceEnumerator (core/factory.h).
#pragma once

#include <string>

#include "audio/audio_device.h"
#include "core/controls.h"

namespace softvexo {

// The device at `index` of `kind` under `controls`, or a status:
// VEXO_STATUS_INVALID_ARGUMENT for an unknown kind, VEXO_STATUS_NOT_FOUND
// past the last device.
int32_t DescribeAudioDevice(const Controls& controls, uint32_t kind, uint32_t index, AudioDeviceInfo* info);

// `natural` cut or padded with `fill` to exactly `length` characters
// (UTF-8 code points).
std::string FitText(const std::string& natural, uint32_t length, const std::string& fill);

}  // namespace softvexo
