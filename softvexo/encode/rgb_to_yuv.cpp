#include "encode/rgb_to_yuv.h"

namespace softvexo {

namespace {

// BT.601 in 8.8 fixed point: rows Y, U, V; columns R, G, B.
struct Matrix {
  int y[3], u[3], v[3];
  int yOffset;  // added to Y after the shift
};

constexpr Matrix kLimited{{66, 129, 25}, {-38, -74, 112}, {112, -94, -18}, 16};
constexpr Matrix kFull{{77, 150, 29}, {-43, -85, 128}, {128, -107, -21}, 0};

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One luma row; kept free of branches so that the compiler vectorises it.
template <int R, int B>
void LumaRow(const uint8_t* __restrict in, int width, const Matrix& m, uint8_t* __restrict out) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = in + 4 * x;
    out[x] = static_cast<uint8_t>(((m.y[0] * p[R] + m.y[1] * p[1] + m.y[2] * p[B] + 128) >> 8) + m.yOffset);
  }
}

// One chroma row from two source rows (the same row twice at an odd end).
template <int R, int B>
void ChromaRow(const uint8_t* __restrict r0, const uint8_t* __restrict r1, int width, const Matrix& m,
               uint8_t* __restrict u, uint8_t* __restrict v) {
  const int pairs = width / 2;
  for (int x = 0; x < pairs; ++x) {
    const uint8_t* a = r0 + 8 * x;
    const uint8_t* b = r1 + 8 * x;
    const int r = a[R] + a[R + 4] + b[R] + b[R + 4];
    const int g = a[1] + a[5] + b[1] + b[5];
    const int bl = a[B] + a[B + 4] + b[B] + b[B + 4];
    // Sums of four: 10 fractional bits in all.
    // Full range reaches 256 for pure blue or red: clamped.
    u[x] = Clamp(((m.u[0] * r + m.u[1] * g + m.u[2] * bl + 512) >> 10) + 128);
    v[x] = Clamp(((m.v[0] * r + m.v[1] * g + m.v[2] * bl + 512) >> 10) + 128);
  }
  if (width & 1) {
    const uint8_t* a = r0 + 8 * pairs;
    const uint8_t* b = r1 + 8 * pairs;
    const int r = 2 * (a[R] + b[R]), g = 2 * (a[1] + b[1]), bl = 2 * (a[B] + b[B]);
    u[pairs] = Clamp(((m.u[0] * r + m.u[1] * g + m.u[2] * bl + 512) >> 10) + 128);
    v[pairs] = Clamp(((m.v[0] * r + m.v[1] * g + m.v[2] * bl + 512) >> 10) + 128);
  }
}

template <int R, int B>
void Convert(const uint8_t* source, int pitch, int width, int height, const Matrix& m, const PlanarPicture& out) {
  for (int y = 0; y < height; y += 2) {
    const uint8_t* r0 = source + static_cast<long>(y) * pitch;
    const uint8_t* r1 = y + 1 < height ? r0 + pitch : r0;
    LumaRow<R, B>(r0, width, m, out.plane[0] + static_cast<long>(y) * out.stride[0]);
    if (y + 1 < height) LumaRow<R, B>(r1, width, m, out.plane[0] + static_cast<long>(y + 1) * out.stride[0]);
    ChromaRow<R, B>(r0, r1, width, m, out.plane[1] + static_cast<long>(y / 2) * out.stride[1],
                    out.plane[2] + static_cast<long>(y / 2) * out.stride[2]);
  }
}

}  // namespace

void RgbToI420(const uint8_t* source, int pitch, int width, int height, bool bgr, bool fullRange,
               const PlanarPicture& out) {
  const Matrix& m = fullRange ? kFull : kLimited;
  if (bgr) {
    Convert<2, 0>(source, pitch, width, height, m, out);
  } else {
    Convert<0, 2>(source, pitch, width, height, m, out);
  }
}

}  // namespace softvexo
