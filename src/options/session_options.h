// The options of one capture session, as the command line sets them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumeno {

// Longest text option, in UTF-16 units (the texts themselves are UTF-8).
inline constexpr size_t kMaxOptionTextUnits = 1023;
// Capacity of the UTF-8 URL field, terminator included.
inline constexpr size_t kUrlCapacity = 256;

struct CropBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Crops that take effect from `frameNumber` on. Frame 0 holds the boxes of
// -srcBox and -dstBox; each -reset adds one later entry.
struct CropEntry {
  int64_t frameNumber = 0;
  CropBox source;
  CropBox destination;
};

struct SessionOptions {
  int64_t frameCount = 10;  // -1 = unlimited
  uint32_t codec = 1;       // 1 AVC, 2 HEVC
  bool encodeTexture = false;
  bool outputRequested = false;
  std::string outFile;
  char outFourcc[4] = {};  // all zero = not given
  uint32_t processId = 0;
  std::string processName;
  uint32_t allocWidth = 0;
  uint32_t allocHeight = 0;
  uint32_t grabMode = 1;
  std::vector<CropEntry> crops;  // sorted by frame number once the record is finished
  bool autoResetOnResize = false;
  uint32_t presetId = 0;
  uint32_t bitrateKbps = 0;
  uint32_t framesPerSecond = 0;
  uint32_t rateControl = 0;
  uint32_t profile = 0;
  uint32_t gopSize = 0;
  uint32_t frcMode = 0;
  uint32_t displayNumber = 0;
  uint32_t displayId = 0;
  bool dumpCrops = false;
  char url[kUrlCapacity] = {};  // UTF-8
  bool captureAudio = false;
  bool captureMicrophone = false;
  bool captureMouse = false;
  bool renderTargetMode = true;
  uint32_t audioBitrate = 0;
  uint32_t microphoneAudioBitrate = 0;
  bool optimizedSync = false;
  uint32_t lowPower = 0;
  std::string command;
  std::string commandOutput;
  uint32_t commandDelayMs = 0;
  int64_t syncTimeoutMs = -1;
  uint32_t colorRange = 0;  // 1 "0_255", 2 "16_235"
  std::string logFile;
  bool autoSwitchDesktop = false;
  uint32_t resizeHandling = 0;  // 1 reset, 2 keep, 3 upscale
  uint32_t temporalScalability = 0;
};

// Whether the session writes its raw frames or bitstreams to standard output
// ("-out stdout" without "-url"; exactly "stdout", case counts).
inline bool WritesStandardOutput(const SessionOptions& options) {
  return options.outputRequested && options.url[0] == '\0' && options.outFile == "stdout";
}

}  // namespace lumeno
