// The host's list of audio input devices, read through the SDK's device
// enumerator.
#pragma once

#include <cstdint>

#include "interface/lumeno.h"
#include "sdk/vexo_sdk.h"

namespace lumeno {

// Fills entries[0..] with the input devices, loading the SDK library for the
// call. Status: 0 every device listed with room to spare, -5 the array is
// full, -9 no library or no device at all, -30 wrong SDK version, -16 an
// entry could not be filled, -45 null array or count 0, or the SDK's status.
int32_t EnumerateAudioInputs(AudioDeviceEntry* entries, uint32_t count);

// Writes `device`'s flags and texts into `entry`, field by field; false at
// the first step that fails (the fields before it stay written). A text of
// more than 255 UTF-16 units fails; a null text is written as empty. The
// reference is released in every case.
bool FillAudioDeviceEntry(AudioDeviceEntry& entry, vexo::SmartPtr<vexo::AudioDevice> device);

}  // namespace lumeno
