// The encoder's parameter block of a session, filled from its options.
#pragma once

#include <cstdint>

#include "options/session_options.h"
#include "sdk/vexo_sdk.h"

namespace lumeno {

// Encoder block: the options with their defaults (none under a preset) and
// the capture's input fields.
void FillEncodeParams(const SessionOptions& options, uint32_t inputFourcc, uint32_t inputWidth,
                      uint32_t inputHeight, const VexoRect& destination, VexoObject* core,
                      EncodeParams* params);

}  // namespace lumeno
