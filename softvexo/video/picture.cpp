#include "video/picture.h"

#include "video/flash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace softvexo {
namespace {

struct Bgra {
  uint8_t b, g, r, a;
};

inline void Put(uint8_t* p, Bgra c) {
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
  p[3] = c.a;
}

void FillRect(Picture& pic, int x, int y, int w, int h, Bgra c) {
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min<int>(x + w, int(pic.width)), y1 = std::min<int>(y + h, int(pic.height));
  for (int yy = y0; yy < y1; ++yy) {
    uint8_t* row = pic.Row(uint32_t(yy));
    for (int xx = x0; xx < x1; ++xx) Put(row + xx * 4, c);
  }
}

// A shape symmetric about row `cy`: for each row cy + dy, |dy| <= radius,
// the pixels cx - half(dy) .. cx + half(dy), clipped to the picture.
template <class Half>
void FillSpans(Picture& pic, int cx, int cy, int radius, Bgra c, const Half& halfOf) {
  for (int dy = -radius; dy <= radius; ++dy) {
    int y = cy + dy;
    if (y < 0 || y >= int(pic.height)) continue;
    int half = halfOf(dy);
    int x0 = std::max(cx - half, 0), x1 = std::min(cx + half + 1, int(pic.width));
    uint8_t* row = pic.Row(uint32_t(y));
    for (int x = x0; x < x1; ++x) Put(row + x * 4, c);
  }
}

void FillCircle(Picture& pic, int cx, int cy, int radius, Bgra c) {
  FillSpans(pic, cx, cy, radius, c, [radius](int dy) { return int(std::sqrt(double(radius * radius - dy * dy))); });
}

void FillDiamond(Picture& pic, int cx, int cy, int radius, Bgra c) {
  FillSpans(pic, cx, cy, radius, c, [radius](int dy) { return radius - std::abs(dy); });
}

// 0..range..0 as `t` grows: positions that go back and forth.
int Triangle(uint64_t t, int range) {
  if (range <= 0) return 0;
  uint64_t period = uint64_t(range) * 2;
  int p = int(t % period);
  return p <= range ? p : int(period) - p;
}

uint8_t Wave(double phase) { return uint8_t(127.5 + 127.5 * std::sin(phase)); }

}  // namespace


void Picture::Resize(uint32_t w, uint32_t h) {
  width = w;
  height = h;
  pixels.resize(size_t(w) * h * 4);
}

void DrawText(Picture& picture, int x, int y, const char* text) {
  const int n = int(std::strlen(text));
  const Bgra black{0, 0, 0, 255}, white{255, 255, 255, 255};
  // The box reaches one font pixel beyond the cells so that glyph edges
  // keep a dark neighbour after scaling or chroma subsampling.
  FillRect(picture, x - kTextScale, y - kTextScale, n * kTextAdvance + kTextScale,
           (kGlyphHeight + 2) * kTextScale, black);
  for (int i = 0; i < n; ++i) {
    const uint8_t* rows = Glyph(text[i]);
    if (!rows) continue;
    for (int gy = 0; gy < kGlyphHeight; ++gy)
      for (int gx = 0; gx < kGlyphWidth; ++gx)
        if (rows[gy] & (0x10 >> gx))
          FillRect(picture, x + i * kTextAdvance + gx * kTextScale, y + gy * kTextScale, kTextScale, kTextScale,
                   white);
  }
}

void DrawFrameText(Picture& picture, uint64_t frameNumber, uint64_t captureMs) {
  char line[32];
  std::snprintf(line, sizeof line, "FRAME %0*llu", kFrameDigits,
                static_cast<unsigned long long>(frameNumber % 100000000ull));
  DrawText(picture, TextCellX(0), TextCellY(0), line);
  std::snprintf(line, sizeof line, "TIME %0*llu", kTimeDigits,
                static_cast<unsigned long long>(captureMs % 10000000000ull));
  DrawText(picture, TextCellX(0), TextCellY(1), line);
}

void DrawCursor(Picture& picture, int x, int y) {
  // A white arrow with a black outline, 12 rows tall.
  for (int dy = 0; dy < 12; ++dy) {
    int w = dy < 8 ? dy + 1 : 12 - dy;
    FillRect(picture, x - 1, y + dy, w + 2, 1, Bgra{0, 0, 0, 255});
    FillRect(picture, x, y + dy, w, 1, Bgra{255, 255, 255, 255});
  }
}

void GameRenderer::Render(Picture& out, uint32_t width, uint32_t height, uint64_t frame, uint64_t captureMs,
                          bool cursor) {
  constexpr uint32_t kPeriod = 256;
  out.Resize(width, height);
  if (width == 0 || height == 0) return;
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    band_.resize(size_t(width + kPeriod) * 4);
    for (uint32_t i = 0; i < width + kPeriod; ++i) {
      double phase = 2 * std::numbers::pi * double(i % kPeriod) / kPeriod;
      Put(&band_[size_t(i) * 4], Bgra{Wave(phase), Wave(phase + 2.1), Wave(phase + 4.2), 255});
    }
  }

  // Sky: the gradient band, shifted per row and per frame (diagonal stripes
  // that scroll).
  const uint32_t ground = height - height / 5;
  for (uint32_t y = 0; y < ground; ++y) {
    uint32_t offset = uint32_t((y / 2 + frame * 3) % kPeriod);
    std::memcpy(out.Row(y), &band_[size_t(offset) * 4], size_t(width) * 4);
  }
  // Ground: stripes that move the other way.
  for (uint32_t y = ground; y < height; ++y) {
    uint8_t* row = out.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      bool dark = ((x + frame * 4) / 32) & 1;
      Put(row + x * 4, dark ? Bgra{30, 110, 40, 255} : Bgra{40, 150, 60, 255});
    }
  }

  const int w = int(width), h = int(height);
  const int unit = std::max(2, std::min(w, h) / 12);
  // A ball that bounces along the whole width.
  {
    int bx = unit + Triangle(frame * 7, std::max(1, w - 2 * unit));
    int hop = int(frame % 40);
    int by = int(ground) - unit - (int(ground) / 2) * (hop * (40 - hop)) / 400;
    FillCircle(out, bx, by, unit, Bgra{40, 40, 230, 255});
  }
  // The player: a box that walks on the ground.
  {
    int px = Triangle(frame * 5, std::max(1, w - 2 * unit));
    FillRect(out, px, int(ground) - 2 * unit, 2 * unit, 2 * unit, Bgra{230, 200, 30, 255});
    FillRect(out, px + unit / 2, int(ground) - 2 * unit + unit / 3, unit / 3 + 1, unit / 3 + 1,
             Bgra{0, 0, 0, 255});
  }
  // A diamond that drifts diagonally through the sky.
  {
    int dx = unit + Triangle(frame * 4, std::max(1, w - 2 * unit));
    int dy = unit + Triangle(frame * 3, std::max(1, int(ground) - 2 * unit));
    FillDiamond(out, dx, dy, unit * 2 / 3, Bgra{220, 60, 220, 255});
  }

  DrawFlash(out, captureMs);
  DrawFrameText(out, frame, captureMs);
  if (cursor) DrawCursor(out, Triangle(frame * 6, std::max(1, w - 16)), h / 2 + Triangle(frame * 2, h / 3));
}

void DesktopRenderer::Render(Picture& out, uint32_t width, uint32_t height, uint32_t number, uint64_t frame,
                             uint64_t captureMs, bool cursor) {
  out.Resize(width, height);
  if (width == 0 || height == 0) return;
  const int w = int(width), h = int(height);
  const int bar = std::max(16, h / 27);
  if (base_.width != width || base_.height != height || number_ != number) {
    number_ = number;
    base_.Resize(width, height);
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t v = uint8_t(60 + 120 * y / height);
      Bgra c{uint8_t(v + 60), uint8_t(v / 2 + 30), uint8_t(v / 4), 255};
      uint8_t* row = base_.Row(y);
      for (uint32_t x = 0; x < width; ++x) Put(row + x * 4, c);
    }
    // Two still windows with title bars.
    auto window = [&](int x, int y, int ww, int wh) {
      FillRect(base_, x, y, ww, wh, Bgra{235, 235, 235, 255});
      FillRect(base_, x, y, ww, bar, Bgra{140, 70, 30, 255});
      for (int line = 0; line < (wh - bar) / 12 - 1; ++line)
        FillRect(base_, x + 10, y + bar + 8 + line * 12, (ww - 20) * (3 + line % 4) / 6, 4, Bgra{90, 90, 90, 255});
    };
    window(w / 10, h / 6, w * 2 / 5, h / 2);
    window(w / 2, h / 4, w * 2 / 5, h / 2);
    // Task bar with the display's number.
    FillRect(base_, 0, h - bar, w, bar, Bgra{40, 40, 40, 255});
    char label[24];
    std::snprintf(label, sizeof label, "DISPLAY %u", number);
    DrawText(base_, 8, h - bar + (bar - kGlyphHeight * kTextScale) / 2, label);
  }
  std::memcpy(out.pixels.data(), base_.pixels.data(), out.pixels.size());

  // A window that slides across the screen.
  int ww = std::max(8, w / 4), wh = std::max(8, h / 4);
  int x = Triangle(frame * 6, std::max(1, w - ww));
  int y = h - bar - wh - h / 20;
  FillRect(out, x, y, ww, wh, Bgra{250, 250, 250, 255});
  FillRect(out, x, y, ww, bar, Bgra{30, 120, 200, 255});
  FillRect(out, x + 10, y + bar + 10, (ww - 20) * int(frame % 60) / 60, 6, Bgra{30, 160, 30, 255});

  DrawFlash(out, captureMs);
  DrawFrameText(out, frame, captureMs);
  if (cursor) {
    double t = double(frame) / 90.0 * 2 * std::numbers::pi;
    DrawCursor(out, int(w / 2 + w / 3 * std::cos(t)), int(h / 2 + h / 3 * std::sin(t)));
  }
}

}  // namespace softvexo
