// What a host links against: exactly four C functions, callable from C.
// The library's exports are read with nm from an ELF file, and from the
// export table of a Windows DLL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "interface/lumeno.h"

extern "C" {
StreamResult StartWithoutSettingsFromC(void);
StreamResult StartWithEmptyUrlFromC(void);
StreamResult StopFromC(void);
uint32_t CaptureStatusFromC(void);
StreamResult EnumWithZeroCountFromC(void);
}

namespace {

#if defined(_WIN32)
// A DLL's exports, read from its file's export table: name -> 'T' for code
// (an address in an executable section), 'D' for data, 'I' for a forwarder
// to another DLL, as nm would letter them.
uint32_t Read32(const std::vector<unsigned char>& file, size_t at) {
  if (at + 4 > file.size()) return 0;
  return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
         uint32_t(file[at + 3]) << 24;
}
uint16_t Read16(const std::vector<unsigned char>& file, size_t at) {
  if (at + 2 > file.size()) return 0;
  return uint16_t(file[at] | file[at + 1] << 8);
}

std::map<std::string, char> DefinedDynamicSymbols(const std::string& library) {
  std::map<std::string, char> symbols;
  std::ifstream in(library, std::ios::binary);
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t pe = Read32(file, 0x3C);
  if (file.size() < 64 || Read32(file, pe) != 0x00004550) {
    ADD_FAILURE() << "not a PE file: " << library;
    return symbols;
  }
  const size_t coff = pe + 4;
  const uint16_t sectionCount = Read16(file, coff + 2);
  const size_t optional = coff + 20;
  const size_t sections = optional + Read16(file, coff + 16);
  // PE32+ has its data directories at 112, PE32 at 96; the export table is
  // the first.
  const size_t directories = optional + (Read16(file, optional) == 0x20B ? 112 : 96);
  const uint32_t exportRva = Read32(file, directories);
  const uint32_t exportSize = Read32(file, directories + 4);
  struct Section {
    uint32_t rva, size, offset;
    bool code;
  };
  std::vector<Section> table;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const size_t at = sections + size_t(i) * 40;
    table.push_back({Read32(file, at + 12), std::max(Read32(file, at + 8), Read32(file, at + 16)),
                     Read32(file, at + 20), (Read32(file, at + 36) & 0x20000000u) != 0});
  }
  auto sectionOf = [&](uint32_t rva) -> const Section* {
    for (const Section& s : table)
      if (rva >= s.rva && rva - s.rva < s.size) return &s;
    return nullptr;
  };
  auto offsetOf = [&](uint32_t rva) -> size_t {
    const Section* s = sectionOf(rva);
    return s ? size_t(s->offset) + (rva - s->rva) : file.size();
  };
  if (exportRva == 0) return symbols;
  const size_t directory = offsetOf(exportRva);
  const uint32_t nameCount = Read32(file, directory + 24);
  const size_t functions = offsetOf(Read32(file, directory + 28));
  const size_t names = offsetOf(Read32(file, directory + 32));
  const size_t ordinals = offsetOf(Read32(file, directory + 36));
  for (uint32_t i = 0; i < nameCount; ++i) {
    std::string name;
    for (size_t at = offsetOf(Read32(file, names + size_t(i) * 4)); at < file.size() && file[at] != 0; ++at)
      name += char(file[at]);
    const uint32_t rva = Read32(file, functions + size_t(Read16(file, ordinals + size_t(i) * 2)) * 4);
    const Section* section = sectionOf(rva);
    char type = 'D';
    if (rva >= exportRva && rva - exportRva < exportSize) type = 'I';
    else if (section != nullptr && section->code) type = 'T';
    symbols[name] = type;
  }
  return symbols;
}
#else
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
#endif

TEST(Exports, LibraryExportsExactlyTheFourFunctions) {
  const std::map<std::string, char> expected = {
      {"EnumAudioDevices", 'T'}, {"GetCaptureStatus", 'T'}, {"StartStreaming", 'T'}, {"StopStreaming", 'T'}};
  EXPECT_EQ(DefinedDynamicSymbols(LUMENO_LIBRARY_FILE), expected);
}

TEST(Exports, CHostCallsEveryFunction) {
  EXPECT_EQ(StartWithoutSettingsFromC(), STREAM_RESULT_INVALID_PARAMETERS);
  EXPECT_EQ(StartWithEmptyUrlFromC(), STREAM_RESULT_NO_URL);
  EXPECT_EQ(StopFromC(), STREAM_RESULT_OK);
  EXPECT_EQ(CaptureStatusFromC(), 0u);
  EXPECT_EQ(EnumWithZeroCountFromC(), STREAM_RESULT_INVALID_PARAMETERS);
}

}  // namespace
