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
#include "fixtures/x11_recording.h"
#include "support/shell_quote.h"

namespace lumeno::test {
namespace {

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

  EXPECT_TRUE(HoldsTheClientsQuadrants(file, 640, 480));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumeno::test
