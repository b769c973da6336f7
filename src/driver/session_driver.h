// The capture application's main routine: parses the command line, loads the
// SDK once, runs every session on a thread of its own and supervises them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/run_context.h"
#include "sdk/vexo_utils.h"

namespace lumeno {

// Runs the sessions of the command line under `run`, which the caller owns:
// its stop request ends them, and they report start-up, capture activity
// and failures into it (a session that ended with errors, or did not end,
// marks the run's SessionFailed). `vector` holds `count` UTF-8 arguments,
// argument 0 first. Returns 0 when every step of the driver succeeded,
// otherwise kStatusFailed; a failing status also goes to the run's start-up
// report.
[[nodiscard]] int32_t RunSessions(RunContext& run, int32_t count, const char* const* vector);

// Prints the runtime and SDK versions to `stream`. 0 or the version status.
[[nodiscard]] int32_t PrintVersions(const vexoUtils& utils, FILE* stream);

}  // namespace lumeno
