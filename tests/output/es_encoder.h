// H.264 and HEVC elementary streams as the SDK hands them over: Annex B,
// headers in-band on key frames, an access-unit delimiter at the start of
// each picture, one access unit per frame; without B-frames, or with them
// (decoding order then differs from presentation order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

// On Windows the encoder is a DLL of its own (tests/output/CMakeLists.txt).
#if defined(_WIN32) && defined(LUMENO_BUILDING_TEST_ENCODER)
#define LUMENO_TEST_ENCODER_API __declspec(dllexport)
#elif defined(_WIN32)
#define LUMENO_TEST_ENCODER_API __declspec(dllimport)
#else
#define LUMENO_TEST_ENCODER_API
#endif

namespace lumeno::test {

using AccessUnit = std::vector<uint8_t>;

// `count` pictures of a moving pattern, encoded with libx264 or libx265.
// Empty when the encoder cannot be opened.
LUMENO_TEST_ENCODER_API std::vector<AccessUnit> EncodeAccessUnits(AVCodecID codec, int count, int width = 320, int height = 240);

// One access unit in decoding order with its picture's presentation and
// decoding times, in frames (the DTS of the first ones may be negative).
struct TimedAccessUnit {
  AccessUnit data;
  int64_t pts = 0;
  int64_t dts = 0;
};

// The same pictures encoded with up to three B-frames between references.
LUMENO_TEST_ENCODER_API std::vector<TimedAccessUnit> EncodeWithBFrames(AVCodecID codec, int count);

// Appends a filler-data NAL unit so that the unit is exactly `size` bytes
// (at least 6 more than now). Decoders skip filler; the demuxer keeps it in
// the same access unit.
LUMENO_TEST_ENCODER_API void PadAccessUnit(AccessUnit& unit, size_t size, AVCodecID codec);

// 90 kHz time of frame `index` at 30 frames per second.
inline int64_t FrameTime90k(int64_t index) { return index * 3000; }

}  // namespace lumeno::test
