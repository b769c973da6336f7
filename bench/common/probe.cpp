/*
 * Runs ffprobe as a shell command, parses its key=value lines into a VideoProbe and compares that
 * with what a benchmark should have written. ProbeVideo reports problems through its result;
 * ExpectVideo turns the first mismatch into an exception that carries ffprobe's whole output.
 */
#include "common/probe.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "common/shell.h"

namespace lumeno::bench {

VideoProbe ProbeVideo(const std::string& target, bool decode) {
  VideoProbe probe;
  // Packets are counted by reading the stream instead of trusting a count in the header. Errors
  // are merged into the same output so they can be shown on failure.
  const std::string command = std::string("ffprobe -v error -select_streams v:0 -count_packets ") +
                              (decode ? "-count_frames " : "") +
                              "-show_entries stream=codec_name,width,height,nb_read_packets,nb_read_frames "
                              "-of default=noprint_wrappers=1 " +
                              ShellQuote(target) + " 2>&1";
  const int code = CaptureCommand(command, &probe.output);
  std::istringstream lines(probe.output);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    // Lines without '=' are passed over and unknown keys match nothing, so error messages can
    // stand among the results. "width=1920" splits into "width" and "1920".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") {
      probe.codec = value;
      found = true;
    } else if (key == "width") {
      probe.width = std::atoi(value.c_str());
    } else if (key == "height") {
      probe.height = std::atoi(value.c_str());
    } else if (key == "nb_read_packets" && value != "N/A") {
      // "N/A" leaves the count at -1, which cannot be mistaken for a stream of zero packets.
      probe.packets = std::atoll(value.c_str());
    } else if (key == "nb_read_frames" && value != "N/A") {
      probe.frames = std::atoll(value.c_str());
    }
  }
  // Both are needed: ffprobe can exit with 0 without having listed a video stream.
  probe.ok = code == 0 && found;
  return probe;
}

// Checks run from the broadest to the most specific, so the message names the first cause. The
// decoded count is compared only with `decode`, since otherwise it was never requested.
void ExpectVideo(const std::string& what, const std::string& target, const std::string& codec, int width, int height,
                 int64_t frames, bool decode) {
  const VideoProbe p = ProbeVideo(target, decode);
  std::ostringstream problem;
  if (!p.ok) {
    problem << "ffprobe found no video stream";
  } else if (p.codec != codec || p.width != width || p.height != height) {
    problem << "video is " << p.codec << " " << p.width << "x" << p.height << ", expected " << codec << " " << width
            << "x" << height;
  } else if (p.packets != frames) {
    problem << p.packets << " packets, expected " << frames;
  } else if (decode && p.frames != frames) {
    problem << p.frames << " decoded frames, expected " << frames;
  } else {
    return;
  }
  throw std::runtime_error(what + ": output " + target + " failed its check: " + problem.str() + "\n" + p.output);
}

}  // namespace lumeno::bench
