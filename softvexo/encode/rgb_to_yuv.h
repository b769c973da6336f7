// The encoder's colour conversion of a same-size 32-bit RGB surface into
// planar 4:2:0 (BT.601), without libswscale: swscale's general path costs
// about four times as much per frame as this loop, and the conversion is
// the largest share of softvexo's work after the codec. Scaled input and
// NV12 go through swscale.
#pragma once

#include <cstdint>

namespace softvexo {

struct PlanarPicture {
  uint8_t* plane[3];  // Y, U, V
  int stride[3];
};

// Rows [0, height) of `source` (32-bit pixels, `pitch` bytes a row; byte
// order B,G,R,x when `bgr`, else R,G,B,x) into `out`. Chroma is the mean of
// each 2x2 block (an odd last row or column stands for itself). Luma and
// chroma are limited range (16-235 / 16-240) unless `fullRange`.
void RgbToI420(const uint8_t* source, int pitch, int width, int height, bool bgr, bool fullRange,
               const PlanarPicture& out);

}  // namespace softvexo
