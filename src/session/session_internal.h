// Pieces that the session's set-up and its tasks share: the status message,
// the end of a task on a failure, the raw writers and the stream hand-over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "options/session_options.h"
#include "sdk/vexo_sdk.h"
#include "session/session_data.h"

namespace lumeno {

class FFrtmp;

// Prints "<what>, status = <status>\n": the one form of every message that
// carries a status.
void PrintStatus(FILE* log, const char* what, int32_t status);

// How a task ends on a failure: raises the session's stop flag, so that the
// other tasks end too, and returns `status` as the task's result.
[[nodiscard]] int32_t StopSession(SessionData& session, int32_t status);

// Raw pixels of one locked frame: 0 written, kRawFormatNotHandled for a
// format it does not write, kStatusFailed without a stream or after a short
// write.
inline constexpr int32_t kRawFormatNotHandled = 1;
[[nodiscard]] int32_t WriteRawFrame(const FrameInfo& frame, FILE* stream, bool crops);

// Hands one bitstream with its timestamps to the stream output.
[[nodiscard]] bool DeliverToStream(const vexo::SmartPtr<vexo::Bitstream>& bitstream,
                                   const std::shared_ptr<FFrtmp>& output, FILE* log);

// Appends one bitstream to the raw output; true without a stream.
[[nodiscard]] bool WriteRawBitstream(const vexo::SmartPtr<vexo::Bitstream>& bitstream, FILE* stream,
                                     const SessionOptions* options);

}  // namespace lumeno
