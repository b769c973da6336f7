// How long each video packet lasts, on the 90 kHz clock. A frame lasts
// until the next one in presentation order; the packets arrive in decoding
// order, so a frame's successor is certain only once a frame has arrived
// whose decoding time is past it (no later frame can be presented earlier
// than it is decoded). Each packet gets the configured frame interval, or
// else the latest interval measured so: the muxers take the intervals
// between packets from their timestamps, and the duration decides only how
// long the last frame lasts.
#pragma once

#include <cstdint>
#include <cstddef>
#include <set>

namespace lumeno {

class FrameDurations {
 public:
  // `configured90k`: the fixed capture rate's frame interval, 0 if none.
  explicit FrameDurations(int64_t configured90k = 0) : configured_(configured90k) {}

  // Notes the next frame in decoding order and returns its duration.
  int64_t Next(int64_t dts90k, int64_t pts90k);

  // The latest interval measured between two frames in presentation order
  // (0 before there are two).
  int64_t Measured() const { return measured_; }

 private:
  static constexpr int64_t kFallback90k = 3000;  // 1/30 s, before anything is known
  static constexpr std::size_t kWindow = 32;          // frames whose successor is not yet certain

  int64_t configured_;
  int64_t measured_ = 0;
  std::set<int64_t> pending_;  // presentation times, in order
};

}  // namespace lumeno
