// The option parser on arbitrary command lines. The input is split at NUL
// and newline bytes into argv[1..]; argv[0] is "lumeno". Every argument and
// the vector itself are allocated to their exact size, so that a read past
// the end of either is an AddressSanitizer report. A command line that is
// accepted must give records that hold the parser's own guarantees.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "options/option_parser.h"
#include "options/session_options.h"
#include "quiet_output.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stdout, "fuzz_options: broken guarantee: %s\n", what);
    std::fflush(stdout);
    std::abort();
  }
}

// UTF-16 units of UTF-8 text, where each undecodable byte stands for one unit.
size_t Utf16Units(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    uint32_t codePoint = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && codePoint >= kMinimum[length] && codePoint <= 0x10FFFF &&
            !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
    if (!valid) {
      units += 1;
      i += 1;
    } else {
      units += codePoint >= 0x10000 ? 2 : 1;
      i += length;
    }
  }
  return units;
}

void CheckRecord(const lumeno::SessionOptions& r) {
  Require(r.frameCount != 0, "frameCount is never 0");
  Require(r.codec == 1 || r.codec == 2, "codec is AVC or HEVC");
  static constexpr uint32_t kProfiles[] = {0, 66, 77, 100, 578, 12388};
  bool knownProfile = false;
  for (uint32_t p : kProfiles) knownProfile = knownProfile || r.profile == p;
  Require(knownProfile, "profile is one of the mapped values");
  Require(r.colorRange <= 2, "colorRange is 0, 1 or 2");
  Require(r.resizeHandling <= 3, "resizeHandling is 0 to 3");
  Require(std::memchr(r.url, '\0', sizeof r.url) != nullptr, "url is terminated within its field");
  Require(r.url[0] == '\0' || r.outputRequested, "a url requests output");
  Require(r.outFile.empty() || r.outputRequested, "an output file requests output");
  const std::string* texts[] = {&r.outFile, &r.processName, &r.command, &r.commandOutput, &r.logFile};
  for (const std::string* text : texts) {
    Require(Utf16Units(*text) <= lumeno::kMaxOptionTextUnits, "texts fit their 1023-unit fields");
  }
  const char* fourcc = r.outFourcc;
  Require(std::memcmp(fourcc, "\0\0\0\0", 4) == 0 || std::memcmp(fourcc, "NV12", 4) == 0 ||
              std::memcmp(fourcc, "BGR4", 4) == 0 || std::memcmp(fourcc, "RGB4", 4) == 0,
          "outFourcc is none, NV12, BGR4 or RGB4");
  Require(!r.crops.empty() && r.crops.front().frameNumber == 0, "the frame-0 crop entry comes first");
  for (size_t i = 1; i < r.crops.size(); ++i) {
    Require(r.crops[i].frameNumber != 0, "only one frame-0 crop entry");
    Require(static_cast<uint64_t>(r.crops[i - 1].frameNumber) <= static_cast<uint64_t>(r.crops[i].frameNumber),
            "crops are sorted by unsigned frame number");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The usage text goes to the C stream stderr; libFuzzer and the sanitizers
  // keep writing to file descriptor 2, so only our own output is dropped.
  fuzzing::QuietenStandardError(fuzzing::OpenNullSink());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<char[]>> storage;
  auto add = [&storage](const char* text, size_t length) {
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    storage.push_back(std::move(copy));
  };
  add("lumeno", 6);
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || text[i] == '\0' || text[i] == '\n') {
      // A final separator ends the last argument; it does not start another.
      if (i < size || i > start) add(text + start, i - start);
      start = i + 1;
    }
  }

  const size_t argc = storage.size();
  auto argv = std::make_unique<const char*[]>(argc);  // no terminating null entry
  for (size_t i = 0; i < argc; ++i) argv[i] = storage[i].get();

  std::vector<lumeno::SessionOptions> sessions;
  const bool accepted = lumeno::ParseOptions(argv.get(), static_cast<int>(argc), sessions);
  if (accepted) {
    Require(!sessions.empty(), "an accepted command line gives at least one record");
    for (const auto& record : sessions) CheckRecord(record);
  }
  Require(argc > 1 || !accepted, "an empty command line is rejected");
  return 0;
}
