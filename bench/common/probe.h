// Checks a benchmark's output with ffprobe (the tests' fixtures/ffprobe.h),
// so that a fast run that wrote a broken file cannot pass as a result.
#pragma once

#include <cstdint>
#include <string>

namespace lumeno::bench {

// Throws std::runtime_error naming `what` unless `target` holds a `codec`
// video stream of that size with `frames` packets (and decoded frames, with
// `decode`; ffprobe then decodes every frame, which takes seconds for 1080p).
void ExpectVideo(const std::string& what, const std::string& target, const std::string& codec, int width, int height,
                 int64_t frames, bool decode);

}  // namespace lumeno::bench
