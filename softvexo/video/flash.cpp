#include "video/flash.h"

#include <algorithm>
#include <chrono>

#include "video/frame.h"

namespace softvexo {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerMs = 1000000;

}  // namespace

bool FlashDue(uint64_t captureMs) {
  // captureMs is truncated: the capture lies in [captureMs, captureMs + 1).
  // The 90 kHz line is the steady clock itself (frame.h).
  const int64_t ns = int64_t(captureMs) * kNsPerMs + kNsPerMs / 2;
  const int64_t intoSecond = ((ns % kNsPerSecond) + kNsPerSecond) % kNsPerSecond;
  return intoSecond < int64_t(kFlashMs) * kNsPerMs;
}

void DrawFlash(Picture& picture, uint64_t captureMs) {
  if (!FlashDue(captureMs)) return;
  std::fill(picture.pixels.begin(), picture.pixels.end(), uint8_t{255});
}

}  // namespace softvexo
