// Statuses become StreamResult codes only at the exported functions.
#pragma once

#include <cstdint>

#include "interface/lumeno.h"

namespace lumeno {

// The one mapping of a status to the host's result, shared by StartStreaming
// (for the start-up report) and EnumAudioDevices.
[[nodiscard]] StreamResult MapStatus(int32_t status);

}  // namespace lumeno
