// The session's task that carries PCM from its SDK audio captures into the
// output's audio streams.
#pragma once

#include <cstdint>

namespace lumeno {

struct SessionData;

// The feed's result after a failure of the audio.
inline constexpr int32_t kAudioFeedFailed = 1;

// Reads the system audio capture and the microphone capture in passes about
// 10 ms apart and queues each packet into its stream; at a stop (the run's,
// the session's, or the capture loop's last frame) it reads once more and
// ends. 0 after a stop, or after the output stopped on its own failure (the
// session's stop flag is raised; the output reports its failure);
// kAudioFeedFailed after a failure of the audio (the session's stop flag is
// raised and kStatusSetUpFailed reported as the run's start result);
// kStatusInvalidArgument when it cannot run.
[[nodiscard]] int32_t AudioCaptureFeed(SessionData* session);

}  // namespace lumeno
