// A program's arguments reach it as UTF-8, also outside the ANSI code page
// that main()'s argv is in on Windows.
#include "platform/program_arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform_test_support.h"

namespace lumeno::platform {
namespace {

constexpr char kPrintArguments[] = LUMENO_PRINT_ARGUMENTS_EXE;

std::string Hex(const std::string& text) {
  std::string hex;
  char byte[3];
  for (unsigned char c : text) {
    std::snprintf(byte, sizeof byte, "%02x", c);
    hex += byte;
  }
  return hex;
}

std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(ProgramArguments, ReachTheProgramAsUtf8) {
  test::TempDir scratch;
  const std::filesystem::path outputPath = scratch.path() / "arguments.txt";
  std::unique_ptr<RedirectFile> output = RedirectFile::OpenForAppend(outputPath.string());
  ASSERT_TRUE(output);
  // Latin-1, a character outside every ANSI code page, and a quoted blank.
  const std::vector<std::string> expected = {"plain", "caf\xC3\xA9.mp4", "\xF0\x9F\x8E\xAE", "two words"};
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(
      "\"" + std::string(kPrintArguments) + "\" plain caf\xC3\xA9.mp4 \xF0\x9F\x8E\xAE \"two words\"", output.get());
  ASSERT_TRUE(child);
  ASSERT_EQ(child->Wait(30000), WaitResult::Signaled);
  int code = -1;
  ASSERT_TRUE(child->ExitCode(&code));
  EXPECT_EQ(code, 0);
  output.reset();

  std::vector<std::string> hex;
  for (const std::string& text : expected) hex.push_back(Hex(text));
  EXPECT_EQ(Lines(outputPath), hex);
}

}  // namespace
}  // namespace lumeno::platform
