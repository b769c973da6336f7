// What ffprobe reads from a video file.
#pragma once

#include <string>

#include "session/session_harness.h"

namespace lumeno::test {

struct VideoProbe {
  bool readable = false;
  std::string codec;
  int width = 0;
  int height = 0;
  int frames = 0;  // decoded frames
};

VideoProbe ProbeVideo(const std::string& path);

// The codec types of the file's streams in their order, e.g. "video,audio";
// empty when ffprobe cannot read it.
std::string ProbeStreamTypes(const std::string& path);

}  // namespace lumeno::test
