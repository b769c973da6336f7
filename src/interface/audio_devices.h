// The host's list of audio input devices, read through the SDK's device
// enumerator.
#pragma once

#include <cstdint>

#include "interface/lumeno.h"
#include "sdk/vexo_sdk.h"

namespace lumeno {

// Fills entries[0..] with the input devices, loading the SDK library for the
// call. Status: 0 every device listed with room to spare, kStatusArrayFull
// the array is full, kStatusNotFound no library or no device at all,
// kStatusWrongSdkVersion wrong SDK version, kStatusSetUpFailed an entry
// could not be filled, kStatusInvalidArgument null array or count 0, or the
// SDK's status.
[[nodiscard]] int32_t EnumerateAudioInputs(AudioDeviceEntry* entries, uint32_t count);

// Writes `device`'s flags and texts into `entry`, field by field; false at
// the first step that fails (the fields before it stay written). A text of
// more than 255 UTF-16 units fails; a null text is written as empty. The
// reference is released in every case.
[[nodiscard]] bool FillAudioDeviceEntry(AudioDeviceEntry& entry, vexo::SmartPtr<vexo::AudioDevice> device);

}  // namespace lumeno
