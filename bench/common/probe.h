// Checks a benchmark's output with ffprobe, so that a fast run that wrote a
// broken file cannot pass as a result.
#pragma once

#include <cstdint>
#include <string>

namespace lumeno::bench {

struct VideoProbe {
  bool ok = false;     // ffprobe ran, exited with 0 and found a video stream
  std::string output;  // what it printed (errors included)
  std::string codec;   // "h264", "hevc"
  int width = 0;
  int height = 0;
  int64_t packets = -1;
  int64_t frames = -1;  // decoded frames; -1 unless asked to decode
};

// The first video stream of `target`. With `decode`, ffprobe decodes every
// frame (-count_frames), which takes seconds for 1080p.
VideoProbe ProbeVideo(const std::string& target, bool decode);

// Throws std::runtime_error naming `what` unless `target` holds a `codec`
// video stream of that size with `frames` packets (and decoded frames, with
// `decode`).
void ExpectVideo(const std::string& what, const std::string& target, const std::string& codec, int width, int height,
                 int64_t frames, bool decode);

}  // namespace lumeno::bench
