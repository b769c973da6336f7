// The session's task that carries PCM from its SDK audio captures into the
// output's audio streams.
#pragma once

#include <cstdint>

namespace lumeno {

struct SessionData;

// Polls the system audio capture and the microphone capture every 100 ms and
// queues each packet into its stream; at a stop (the run's, the session's,
// or the capture loop's last frame) it reads once more and ends. 0 after a
// stop, or after the output stopped on its own failure (the session's stop
// flag is raised; the output reports its failure); 1 after a failure of the
// audio (the session's stop flag is raised and -16 reported as the run's
// start result); -45 when it cannot run.
int32_t AudioCaptureFeed(SessionData* session);

}  // namespace lumeno
