// Encoded test streams for the benchmarks: H.264 or HEVC elementary streams
// in Annex B, one access unit per encoder packet (access-unit delimiters on,
// SPS/PPS in-band on key frames), as the capture SDK hands them over.
//
// A stream is made once with libavcodec (libx264/libx265, zero-latency)
// from a synthetic moving picture and kept in the cache folder beside a
// sidecar that lists every access unit's offset, size and 90 kHz PTS/DTS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumeno::bench {

struct StreamRecipe {
  std::string codec = "h264";  // "h264" (libx264) or "hevc" (libx265)
  int width = 1920;
  int height = 1080;
  int fps = 60;
  int frames = 1200;
  int gop = 120;  // key frame interval in frames
  int64_t bitRate = 6'000'000;
  std::string preset = "superfast";

  // The cache's file stem, e.g. h264_1920x1080_60fps_6000k_g120_superfast_1200f.
  std::string Name() const;
};

struct AccessUnit {
  uint64_t offset = 0;
  uint64_t size = 0;
  int64_t pts = 0;  // 90 kHz
  int64_t dts = 0;  // 90 kHz
  bool key = false;
};

struct ElementaryStream {
  StreamRecipe recipe;
  std::filesystem::path path;  // the cached stream file
  std::vector<uint8_t> bytes;  // its whole content
  std::vector<AccessUnit> units;

  const uint8_t* Data(const AccessUnit& unit) const { return bytes.data() + unit.offset; }
  double Seconds() const { return static_cast<double>(units.size()) / recipe.fps; }
  double MbitPerSecond() const { return bytes.size() * 8.0 / Seconds() / 1e6; }
};

// The default cache folder: build-bench/cache.
std::filesystem::path DefaultCacheDir();

// The stream of `recipe`, read from `cacheDir`, made there first when it is
// missing or its sidecar does not match. Throws std::runtime_error.
ElementaryStream LoadElementaryStream(const StreamRecipe& recipe, const std::filesystem::path& cacheDir = DefaultCacheDir());

}  // namespace lumeno::bench
