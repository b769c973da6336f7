// The process-wide state through which the exported functions, the worker,
// the driver and the sessions report to each other.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread.h"

namespace lumeno {

// Raised to stop every loop of the run.
extern std::atomic<bool> stopFlag;
// True from a session's first frame until the session ends.
extern std::atomic<bool> captureActive;
// The start-up report; stored just before startEvent is signalled.
extern std::atomic<int32_t> startResult;

// Stores `status` in startResult, then signals startEvent if it exists.
// Safe against StartStreaming closing the event at the same moment.
void ReportStartResult(int32_t status);

// startEvent's life, owned by StartStreaming.
bool CreateStartEvent();
platform::WaitResult WaitStartEvent(uint32_t timeoutMs);
void CloseStartEvent();

}  // namespace lumeno
