// One whole run of the lumeno program against an X server: display 1 of a
// test Xvfb recorded with the encoder into an MP4, which holds the
// screen's size and, decoded, the colours the test client painted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fixtures/ffprobe.h"
#include "fixtures/x11_server.h"
#include "fixtures/x11_test_colours.h"

namespace lumeno::test {
namespace {

using namespace x11colours;

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The first decoded frame of `path` as RGB24 rows of `width` pixels.
std::vector<uint8_t> FirstFrameRgb(const std::string& path, int width, int height) {
  const std::string command =
      "ffmpeg -v error -i " + ShellQuote(path) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
  std::vector<uint8_t> pixels(size_t(width) * height * 3);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  const size_t got = std::fread(pixels.data(), 1, pixels.size(), pipe);
  pclose(pipe);
  if (got != pixels.size()) return {};
  return pixels;
}

// Within the encoder's loss of a flat area.
::testing::AssertionResult Near(const std::vector<uint8_t>& rgb, int width, int x, int y, uint32_t colour) {
  const uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
  const int want[3] = {Red(colour), Green(colour), Blue(colour)};
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - want[i]) > 12)
      return ::testing::AssertionFailure() << "(" << x << "," << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
                                           << int(p[2]) << "; wanted " << want[0] << "," << want[1] << "," << want[2];
  return ::testing::AssertionSuccess();
}

TEST(X11LumenoRun, DisplayOneIsRecordedWithTheClientsColours) {
  XvfbServer server;
  LUMENO_START_XVFB(server, 640, 480);
  X11Client client;
  std::string why;
  ASSERT_TRUE(client.Start(server.display(), {X11TestClientPath(), "--fullscreen"}, true, &why)) << why;

  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("lumeno-x11-run-" + std::to_string(client.pid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "screen.mp4").string(), log = (dir / "lumeno.txt").string();
  const int code = std::system(("cd " + ShellQuote(dir.string()) + " && DISPLAY=" + server.display() + " exec " +
                                ShellQuote(LUMENO_PROGRAM) + " -n 30 -display_num 1 -enc_texture -url " +
                                ShellQuote(file) + " >" + ShellQuote(log) + " 2>&1")
                                   .c_str());
  std::ifstream printed(log);
  const std::string output((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
  ASSERT_EQ(code, 0) << output;

  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error;
  const ProbeStream* video = probe.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->width, 640);
  EXPECT_EQ(video->height, 480);
  EXPECT_GE(video->frames, 30);

  const std::vector<uint8_t> rgb = FirstFrameRgb(file, 640, 480);
  ASSERT_FALSE(rgb.empty());
  EXPECT_TRUE(Near(rgb, 640, 160, 120, kTopLeft));
  EXPECT_TRUE(Near(rgb, 640, 480, 120, kTopRight));
  EXPECT_TRUE(Near(rgb, 640, 160, 360, kBottomLeft));
  EXPECT_TRUE(Near(rgb, 640, 480, 360, kBottomRight));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumeno::test
