// Bitstream objects (BitstreamService): one encoded access unit in Annex B,
// with its attributes (VEXO_IID_IATTRIBUTES): presentation time (uint64,
// GetUInt64), decoding time (int64, GetInt64), both on the 90 kHz clock, and
// the picture's average QP (uint64).
#pragma once

#include <cstdint>
#include <vector>

#include "core/controls.h"
#include "core/object.h"

namespace softvexo {

struct EncodedPicture {
  std::vector<uint8_t> data;
  bool key = false;
  uint64_t frameIndex = 0;  // the source frame's number
  uint64_t pts = 0;
  int64_t dts = 0;
  uint64_t averageQp = 0;
};

// A new Bitstream object (one reference). fail=GetData:s, IsKeyFrame:s,
// GetFrameIndex:s and QueryInterface:s script its operations.
VexoObject* NewBitstream(EncodedPicture picture, const Controls& controls);

}  // namespace softvexo
