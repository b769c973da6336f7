// One capture session: set-up, the capture and encode tasks, teardown.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sdk/vexo_sdk.h"
#include "session/session_data.h"

namespace lumeno {

// Thread procedure of a session; `argument` is its SessionData. Returns 0
// without errors, 1 with errors, 0xFFFFFFFE (kStatusNullArgument as an
// unsigned value) when the record is incomplete.
[[nodiscard]] uint32_t CaptureSession(void* argument);

// The session's tasks; each returns a status.
[[nodiscard]] int32_t CaptureLoop(SessionData* session);
[[nodiscard]] int32_t EncodeLoop(SessionData* session);

// Prints one block per statistic type of `statistics`, last type first.
// A null stream means standard output.
void PrintStatistics(const vexo::SmartPtr<vexo::Statistic>& statistics, FILE* stream);

}  // namespace lumeno
