// The synthetic pictures that softvexo's captures deliver: an animated game
// scene for render-target capture and a desktop for display capture. Both
// are drawn in BGRA (bytes B, G, R, A) and carry two text lines in the top
// left corner, white on black, in a tiny built-in 5x7 font:
//   line 0  "FRAME nnnnnnnn"   the source's frame number (8 digits)
//   line 1  "TIME nnnnnnnnnn"  the capture time in ms on the 90 kHz clock
//                              (timestamp / 90, 10 digits)
// The layout and the glyphs are public so that a reader (a test) can find
// the digits again in a frame that was not scaled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace softvexo {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kTextScale = 2;                              // each font pixel is 2x2
inline constexpr int kTextAdvance = (kGlyphWidth + 1) * kTextScale;  // one character cell
inline constexpr int kTextLineHeight = (kGlyphHeight + 3) * kTextScale;
inline constexpr int kTextLeft = 8;  // first cell of line 0
inline constexpr int kTextTop = 8;

inline constexpr int kFrameDigitsColumn = 6;  // after "FRAME "
inline constexpr int kFrameDigits = 8;
inline constexpr int kTimeDigitsColumn = 5;   // after "TIME "
inline constexpr int kTimeDigits = 10;

namespace font {
struct GlyphEntry {
  char c;
  uint8_t rows[kGlyphHeight];
};

// Hand-drawn 5x7 glyphs; the digits differ in several pixels each so that
// a reader can tell them apart after a colour conversion.
inline constexpr GlyphEntry kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
};
}  // namespace font

// Rows of a glyph, top first; bit 4 is the leftmost column. Null for a
// character the font lacks (drawn as a blank cell).
inline const uint8_t* Glyph(char c) {
  for (const font::GlyphEntry& g : font::kFont)
    if (g.c == c) return g.rows;
  return nullptr;
}

// Top-left pixel of character cell `column` of text line `line`.
inline constexpr int TextCellX(int column) { return kTextLeft + column * kTextAdvance; }
inline constexpr int TextCellY(int line) { return kTextTop + line * kTextLineHeight; }

// A BGRA picture, rows packed (pitch = width * 4).
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;

  void Resize(uint32_t w, uint32_t h);
  uint8_t* Row(uint32_t y) { return pixels.data() + size_t(y) * width * 4; }
  const uint8_t* Row(uint32_t y) const { return pixels.data() + size_t(y) * width * 4; }
};

// Draws `text` with its first cell's top left at (x, y), white glyphs on a
// black box that covers the cells; clipped at the picture's edges.
void DrawText(Picture& picture, int x, int y, const char* text);

// The two text lines of the layout above.
void DrawFrameText(Picture& picture, uint64_t frameNumber, uint64_t captureMs);

// Draws an arrow cursor with its tip at (x, y).
void DrawCursor(Picture& picture, int x, int y);

// Renders game frame `frame`: a scrolling gradient sky, ground, and shapes
// that move a little every frame. Keeps a cache per size, so re-rendering is
// mostly one copy.
class GameRenderer {
 public:
  void Render(Picture& out, uint32_t width, uint32_t height, uint64_t frame, uint64_t captureMs,
              bool cursor);

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<uint8_t> band_;  // one gradient period per row offset, BGRA
};

// Renders frame `frame` of display `number`: wallpaper, windows, a task bar
// and one window that slides; the static part is cached per size.
class DesktopRenderer {
 public:
  void Render(Picture& out, uint32_t width, uint32_t height, uint32_t number, uint64_t frame,
              uint64_t captureMs, bool cursor);

 private:
  Picture base_;
  uint32_t number_ = 0;
};

}  // namespace softvexo
