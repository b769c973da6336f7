#include "video/flash.h"

#include <algorithm>
#include <chrono>

#include "video/frame.h"

namespace softvexo {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerMs = 1000000;

// The steady-clock instant of 90 kHz tick 0: that line starts when softvexo
// is loaded, the click's line is the steady clock itself. Known to one tick.
int64_t TimeLineOriginNs() {
  static const int64_t origin = [] {
    const Clock::time_point now = Clock::now();
    const int64_t sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    return sinceEpoch - Ticks90k(now) * 100000 / 9;
  }();
  return origin;
}

}  // namespace

bool FlashDue(uint64_t captureMs) {
  // captureMs is truncated: the capture lies in [captureMs, captureMs + 1).
  const int64_t ns = TimeLineOriginNs() + int64_t(captureMs) * kNsPerMs + kNsPerMs / 2;
  const int64_t intoSecond = ((ns % kNsPerSecond) + kNsPerSecond) % kNsPerSecond;
  return intoSecond < int64_t(kFlashMs) * kNsPerMs;
}

void DrawFlash(Picture& picture, uint64_t captureMs) {
  if (!FlashDue(captureMs)) return;
  std::fill(picture.pixels.begin(), picture.pixels.end(), uint8_t{255});
}

}  // namespace softvexo
