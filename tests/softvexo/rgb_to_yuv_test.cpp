// The encoder's own RGB to 4:2:0 conversion against the BT.601 formulas.
#include "encode/rgb_to_yuv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace softvexo {
namespace {

struct Yuv {
  double y, u, v;
};

// BT.601 in real numbers; limited range scales to 219 (luma) and 224 (chroma).
Yuv Reference(double r, double g, double b, bool full) {
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  const double u = -0.168736 * r - 0.331264 * g + 0.5 * b;
  const double v = 0.5 * r - 0.418688 * g - 0.081312 * b;
  if (full) return {y, std::fmin(255.0, 128 + u), std::fmin(255.0, 128 + v)};
  return {16 + y * 219 / 255, 128 + u * 224 / 255, 128 + v * 224 / 255};
}

// A picture of width x height, each pixel from `colour(x, y)` as R, G, B.
struct Source {
  int width, height, pitch;
  std::vector<uint8_t> bytes;
  Source(int w, int h, bool bgr, uint32_t (*colour)(int x, int y))
      : width(w), height(h), pitch(w * 4 + 12), bytes(size_t(pitch) * h, 0xEE) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t c = colour(x, y);
        uint8_t* p = &bytes[size_t(y) * pitch + size_t(x) * 4];
        const uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
        p[0] = bgr ? b : r;
        p[1] = g;
        p[2] = bgr ? r : b;
        p[3] = 0x5A;  // never read
      }
    }
  }
};

struct Planes {
  int width, height;
  std::vector<uint8_t> y, u, v;
  Planes(int w, int h) : width(w), height(h), y(size_t(w) * h, 0), u(Chroma(w, h), 0), v(Chroma(w, h), 0) {}
  static size_t Chroma(int w, int h) { return size_t((w + 1) / 2) * ((h + 1) / 2); }
  PlanarPicture Picture() { return {{y.data(), u.data(), v.data()}, {width, (width + 1) / 2, (width + 1) / 2}}; }
};

struct ColourCase {
  const char* name;
  uint32_t rgb;
};

class SolidColour : public testing::TestWithParam<ColourCase> {};

// Every byte order and range, on a size with an odd last row and column.
TEST_P(SolidColour, MatchesTheFormulasToOneStep) {
  static uint32_t colour;
  colour = GetParam().rgb;
  const double r = colour >> 16 & 255, g = colour >> 8 & 255, b = colour & 255;
  for (const bool bgr : {true, false}) {
    for (const bool full : {false, true}) {
      Source source(7, 5, bgr, [](int, int) { return colour; });
      Planes out(7, 5);
      RgbToI420(source.bytes.data(), source.pitch, 7, 5, bgr, full, out.Picture());
      const Yuv want = Reference(r, g, b, full);
      SCOPED_TRACE(testing::Message() << (bgr ? "BGR" : "RGB") << (full ? " full" : " limited"));
      for (uint8_t y : out.y) EXPECT_NEAR(y, want.y, 1.0);
      for (uint8_t u : out.u) EXPECT_NEAR(u, want.u, 1.0);
      for (uint8_t v : out.v) EXPECT_NEAR(v, want.v, 1.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Colours, SolidColour,
                         testing::Values(ColourCase{"Black", 0x000000}, ColourCase{"White", 0xFFFFFF},
                                         ColourCase{"Red", 0xFF0000}, ColourCase{"Green", 0x00FF00},
                                         ColourCase{"Blue", 0x0000FF}, ColourCase{"Grey", 0x808080},
                                         ColourCase{"Orange", 0xFF8020}),
                         [](const auto& info) { return std::string(info.param.name); });

// Chroma is the mean of its 2x2 block; luma is per pixel and stays in place.
TEST(RgbToI420, ChromaAveragesEachBlockAndLumaKeepsItsPixel) {
  // Columns alternate red and blue; rows alternate that and its inverse.
  Source source(4, 2, true, [](int x, int y) { return ((x + y) & 1) ? 0x0000FFu : 0xFF0000u; });
  Planes out(4, 2);
  RgbToI420(source.bytes.data(), source.pitch, 4, 2, true, false, out.Picture());
  const Yuv red = Reference(255, 0, 0, false), blue = Reference(0, 0, 255, false);
  const Yuv mean = Reference(127.5, 0, 127.5, false);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_NEAR(out.y[size_t(y * 4 + x)], ((x + y) & 1) ? blue.y : red.y, 1.0) << x << "," << y;
    }
  }
  for (int x = 0; x < 2; ++x) {
    EXPECT_NEAR(out.u[size_t(x)], mean.u, 1.0);
    EXPECT_NEAR(out.v[size_t(x)], mean.v, 1.0);
  }
}

// A band of the picture is converted where its planes point: nothing
// outside the rows and columns asked for is written.
TEST(RgbToI420, WritesOnlyTheRowsAndColumnsAskedFor) {
  Source source(6, 4, true, [](int, int) { return 0x808080u; });
  const int stride = 10;  // wider than the picture
  std::vector<uint8_t> y(size_t(stride) * 4, 0xAB), u(size_t(stride) * 2, 0xAB), v(size_t(stride) * 2, 0xAB);
  const PlanarPicture out{{y.data(), u.data(), v.data()}, {stride, stride, stride}};
  RgbToI420(source.bytes.data(), source.pitch, 6, 4, true, false, out);
  for (int row = 0; row < 4; ++row) {
    for (int x = 0; x < stride; ++x) {
      EXPECT_EQ(y[size_t(row * stride + x)] == 0xAB, x >= 6) << row << "," << x;
    }
  }
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < stride; ++x) {
      EXPECT_EQ(u[size_t(row * stride + x)] == 0xAB, x >= 3) << row << "," << x;
    }
  }
}

}  // namespace
}  // namespace softvexo
