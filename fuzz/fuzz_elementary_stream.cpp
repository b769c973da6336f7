// Arbitrary bytes as the SDK's elementary stream through the stream output:
// FFInitFfrtmp on a file, FFStartOutput, one FFputBsData per frame with
// rising 90 kHz timestamps, FFStopStreaming. Every run must end, with each
// call answering one of its documented statuses.
//
// Input: a 5-byte header, then the frames, separated by "LUMF".
//   byte 0, bit 0     MP4 file (else FLV)
//           bits 1-2  PTS leads DTS by this many frames
//           bit 3     reuse one long-lived output object (re-initialisation)
//           bits 4-5  pad with zero bytes: 1 the first two frames to 300000
//                     bytes each (the second may wait for room), 2 the first one
//                     to just over the 512 KiB buffer (it grows once), 3 the
//                     first one to over twice the buffer (it grows twice)
//           bit 6     leave the stop to the destructor (fresh object only)
//           bit 7     DTS step of 1 tick instead of one frame at 30 fps
//   bytes 1-4         first DTS, little-endian signed, in units of 4096 ticks
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "output/ffrtmp.h"
#include "quiet_output.h"

namespace {

constexpr std::string_view kSeparator = "LUMF";
constexpr size_t kHeaderBytes = 5;
struct Padding {
  size_t frames;
  size_t size;
};
constexpr Padding kPaddings[] = {{0, 0}, {2, 300000}, {1, 524289}, {1, 1100000}};

std::string folder;
FILE* logSink = nullptr;

void Require(bool condition, const char* what, long long value) {
  if (!condition) {
    std::fprintf(stdout, "fuzz_elementary_stream: %s (got %lld)\n", what, value);
    std::fflush(stdout);
    std::abort();
  }
}

void RemoveFolder() {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

// The session's 256-byte URL field.
std::vector<char> UrlField(const std::string& path) {
  std::vector<char> field(256, '\0');
  std::memcpy(field.data(), path.data(), std::min(path.size(), field.size() - 1));
  return field;
}

std::vector<std::string_view> SplitFrames(std::string_view body) {
  std::vector<std::string_view> frames;
  for (;;) {
    const size_t at = body.find(kSeparator);
    frames.push_back(body.substr(0, at));
    if (at == std::string_view::npos) break;
    body.remove_prefix(at + kSeparator.size());
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  fuzzing::QuietenStandardError(fuzzing::OpenNullSink());
  logSink = fuzzing::OpenNullSink();
  const std::filesystem::path made = fuzzing::MakeTemporaryFolder("lumeno-fuzz-es");
  if (!logSink || made.empty()) {
    std::fprintf(stdout, "fuzz_elementary_stream: no temporary folder\n");
    std::exit(1);
  }
  folder = made.generic_string();
  // LUMENO_FUZZ_KEEP=1 keeps the last output file, to look at a reproducer's.
  const char* keep = std::getenv("LUMENO_FUZZ_KEEP");
  if (keep && std::strcmp(keep, "1") == 0) {
    std::fprintf(stdout, "fuzz_elementary_stream: output kept in %s\n", folder.c_str());
  } else {
    std::atexit(RemoveFolder);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return -1;  // not worth keeping in the corpus
  const uint8_t flags = data[0];
  const bool mp4 = flags & 0x01;
  const int64_t ptsLead = (flags >> 1) & 0x03;
  const bool reuse = flags & 0x08;
  const Padding padding = kPaddings[(flags >> 4) & 0x03];
  const bool stopByDestructor = (flags & 0x40) && !reuse;
  const int64_t step = (flags & 0x80) ? 1 : 3000;
  int32_t baseUnits;
  std::memcpy(&baseUnits, data + 1, 4);
  const int64_t base = int64_t{baseUnits} * 4096;

  static lumeno::FFrtmp reused;
  lumeno::FFrtmp fresh;
  lumeno::FFrtmp& output = reuse ? reused : fresh;

  const std::vector<char> url = UrlField(folder + (mp4 ? "/out.mp4" : "/out.flv"));
  int32_t status = output.FFInitFfrtmp(url.data(), logSink);
  Require(status == 0, "FFInitFfrtmp on a file must succeed", status);
  status = output.FFStartOutput();
  Require(status == 0, "FFStartOutput must succeed", status);

  const std::string_view body(reinterpret_cast<const char*>(data) + kHeaderBytes, size - kHeaderBytes);
  std::string padded;
  bool stopped = false;
  int64_t dts = base;
  size_t index = 0;
  for (std::string_view frame : SplitFrames(body)) {
    if (index++ < padding.frames && !frame.empty() && frame.size() < padding.size) {
      padded.assign(frame);
      padded.resize(padding.size, '\0');
      frame = padded;
    }
    status = output.FFputBsData(frame.data(), frame.size(), dts, dts + ptsLead * step);
    if (frame.empty()) {
      Require(status == -45, "an empty frame is refused with -45", status);
      continue;
    }
    // Once the output has stopped it stays stopped.
    Require(status == 0 || status == -17, "FFputBsData answers 0 or -17", status);
    Require(!stopped || status == -17, "a stopped output keeps refusing", status);
    stopped = status == -17;
    dts += step;
  }

  if (stopByDestructor) return 0;
  try {
    (void)output.FFStopStreaming();  // fuzzed input may fail the output: a valid outcome
  } catch (const std::exception& e) {
    Require(false, e.what(), 0);
  }
  return 0;
}
