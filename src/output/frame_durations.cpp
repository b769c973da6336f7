#include "output/frame_durations.h"

#include <iterator>

namespace lumeno {

int64_t FrameDurations::Next(int64_t dts90k, int64_t pts90k) {
  pending_.insert(pts90k);
  // The first pending frame's successor is certain once this frame's
  // decoding time has reached it.
  while (pending_.size() >= 2) {
    auto first = pending_.begin();
    auto second = std::next(first);
    if (*second > dts90k) break;
    measured_ = *second - *first;
    pending_.erase(first);
  }
  while (pending_.size() > kWindow) pending_.erase(pending_.begin());
  if (configured_ > 0) return configured_;
  return measured_ > 0 ? measured_ : kFallback90k;
}

}  // namespace lumeno
