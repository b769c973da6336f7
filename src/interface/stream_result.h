// Statuses become StreamResult codes only at the exported functions.
#pragma once

#include <cstdint>

#include "interface/lumeno.h"

namespace lumeno {

// Lumeno's own status for a host's device array that is full: more input
// devices than entries (the value of the SDK's "buffer too small").
inline constexpr int32_t kStatusArrayFull = -5;

// The one mapping of a status to the host's result, shared by StartStreaming
// (for the start-up report) and EnumAudioDevices.
[[nodiscard]] StreamResult MapStatus(int32_t status);

}  // namespace lumeno
