/*
 * Compares ffprobe's result with the expected stream and throws on the first mismatch, with
 * ffprobe's error text appended.
 */
#include "common/probe.h"

#include <sstream>
#include <stdexcept>

#include "fixtures/ffprobe.h"

namespace lumeno::bench {

void ExpectVideo(const std::string& what, const std::string& target, const std::string& codec, int width, int height,
                 int64_t frames, bool decode) {
  const test::ProbeResult probe = test::Probe(target, decode);
  const test::ProbeStream* video = probe.First("video");
  std::ostringstream problem;
  // This test comes first because the later branches dereference video; a wrong codec or size also
  // hides a wrong packet count.
  if (!probe.ok || !video) {
    problem << "ffprobe found no video stream";
  } else if (video->codecName != codec || video->width != width || video->height != height) {
    problem << "video is " << video->codecName << " " << video->width << "x" << video->height << ", expected " << codec
            << " " << width << "x" << height;
  } else if (video->packets != frames) {
    problem << video->packets << " packets, expected " << frames;
  } else if (decode && video->frames != frames) {
    problem << video->frames << " decoded frames, expected " << frames;
  } else {
    // Only a full match returns here; every other branch falls through to the throw.
    return;
  }
  throw std::runtime_error(what + ": output " + target + " failed its check: " + problem.str() + "\n" + probe.error);
}

}  // namespace lumeno::bench
