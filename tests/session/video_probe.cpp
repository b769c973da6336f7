#include "session/video_probe.h"

#include <cstdlib>
#include <sstream>

#include "fixtures/host_shell.h"

namespace lumeno::test {

VideoProbe ProbeVideo(const std::string& path) {
  VideoProbe probe;
  int status = -1;
  const std::string output = HostShell(
      "ffprobe -v error -count_frames -select_streams v:0 "
      "-show_entries stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 " +
          HostTargetWord(path) + " 2>/dev/null",
      &status);
  if (status != 0) return probe;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "codec_name") probe.codec = value;
    if (key == "width") probe.width = std::atoi(value.c_str());
    if (key == "height") probe.height = std::atoi(value.c_str());
    if (key == "nb_read_frames") probe.frames = std::atoi(value.c_str());
  }
  probe.readable = !probe.codec.empty();
  return probe;
}

std::string ProbeStreamTypes(const std::string& path) {
  int status = -1;
  const std::string output =
      HostShell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + HostTargetWord(path) + " 2>/dev/null",
                &status);
  if (status != 0) return {};
  std::string types;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (!types.empty()) types += ",";
    types += line;
  }
  return types;
}

}  // namespace lumeno::test
