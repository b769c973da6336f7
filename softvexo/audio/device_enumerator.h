// softvexo/audio: the audio devices, from the enumerator down to their
// captures, the packets these hand out and the test tone. Audio needs only
// core; its clicks and video's flashes meet on the steady clock, not through
// an include.
//
// The audio device enumerator (VEXO_IID_DEVICE_ENUMERATOR): output devices
// (kind 1) and input devices (kind 2) by index; created by
// CreateDeviceEnumerator (core/factory.h). Its devices come from one
// backend, chosen when it is made (ChooseAudioBackend): the synthetic
// devices, shaped by the controls, or the PulseAudio server's
// (pulse_audio.h), listed afresh at every EnumDevices. The scripted
// failures and the text controls (device_text_length, null_device_text,
// default_query_fails) apply to both.
#pragma once

#include <string>

#include "audio/audio_device.h"
#include "core/controls.h"

namespace softvexo {

enum class AudioBackend { Synthetic, Pulse };

// audio=synthetic and audio=pulse choose; without the key, the server when
// one answers (asked once), else synthetic. A chosen server that does not
// answer makes every EnumDevices answer VEXO_STATUS_NOT_INITIALIZED.
AudioBackend ChooseAudioBackend(const Controls& controls);

// The device at `index` of `kind` under `controls`, or a status:
// VEXO_STATUS_INVALID_ARGUMENT for an unknown kind, VEXO_STATUS_NOT_FOUND
// past the last device.
[[nodiscard]] int32_t DescribeAudioDevice(const Controls& controls, uint32_t kind, uint32_t index, AudioDeviceInfo* info);

// The same for the PulseAudio server's devices; VEXO_STATUS_NOT_INITIALIZED
// when no server answers.
[[nodiscard]] int32_t DescribePulseDevice(const Controls& controls, uint32_t kind, uint32_t index, AudioDeviceInfo* info);

// device_text_length: the name and id cut or padded (FitText).
void FitTexts(const Controls& controls, AudioDeviceInfo* info);

// `natural` cut or padded with `fill` to exactly `length` characters
// (UTF-8 code points).
std::string FitText(const std::string& natural, uint32_t length, const std::string& fill);

}  // namespace softvexo
