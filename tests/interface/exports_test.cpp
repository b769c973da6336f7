// What a host links against: exactly four C functions, callable from C.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "interface/lumeno.h"

extern "C" {
StreamResult StartWithoutSettingsFromC(void);
StreamResult StartWithEmptyUrlFromC(void);
StreamResult StopFromC(void);
uint32_t CaptureStatusFromC(void);
StreamResult EnumWithZeroCountFromC(void);
}

namespace {

// Defined dynamic symbols of the library, name -> nm's type letter.
std::map<std::string, char> DefinedDynamicSymbols(const std::string& library) {
  std::map<std::string, char> symbols;
  const std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run: " << command;
    return symbols;
  }
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[512] = {};
    if (std::sscanf(line, "%*s %c %511s", &type, name) == 2) symbols[name] = type;
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return symbols;
}

TEST(Exports, LibraryExportsExactlyTheFourFunctions) {
  const std::map<std::string, char> expected = {
      {"EnumAudioDevices", 'T'}, {"GetCaptureStatus", 'T'}, {"StartStreaming", 'T'}, {"StopStreaming", 'T'}};
  EXPECT_EQ(DefinedDynamicSymbols(LUMENO_BUILD_DIR "/lib/liblumeno.so"), expected);
}

TEST(Exports, CHostCallsEveryFunction) {
  EXPECT_EQ(StartWithoutSettingsFromC(), STREAM_RESULT_INVALID_PARAMETERS);
  EXPECT_EQ(StartWithEmptyUrlFromC(), STREAM_RESULT_NO_URL);
  EXPECT_EQ(StopFromC(), STREAM_RESULT_OK);
  EXPECT_EQ(CaptureStatusFromC(), 0u);
  EXPECT_EQ(EnumWithZeroCountFromC(), STREAM_RESULT_INVALID_PARAMETERS);
}

}  // namespace
