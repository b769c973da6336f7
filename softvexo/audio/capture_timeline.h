// The presentation times of a live recording, piece by piece, from capture
// instants that are measured with jitter (a sound server's arrival time
// less its buffered latency).
//
// Each piece continues the one before it on the sample grid, except that:
// - the times are drawn toward the measured ones by at most 1/256 of the
//   previous piece's duration per piece (a rate change of 0.4%), so that the
//   recording follows the clock over minutes however the device's own clock
//   drifts, while consecutive pieces stay within that share of each other;
// - a piece measured more than kJumpNs after where it would continue starts
//   anew at its measured time (audio was lost: a gap, never an overlap).
// Times never go back: a piece measured early is only slowed toward.
#pragma once

#include <cstdint>

namespace softvexo {

class CaptureTimeline {
 public:
  static constexpr int64_t kJumpNs = 50'000'000;

  struct Stamp {
    int64_t ns = 0;          // the time of the piece's first sample
    bool continues = false;  // it follows the previous piece (within the slew)
  };

  // Places `frames` sample frames at 48 kHz whose first one was measured to
  // be captured at `measuredNs`.
  Stamp Place(int64_t measuredNs, uint64_t frames);

  // The next piece starts anew.
  void Reset() { started_ = false; }

 private:
  bool started_ = false;
  int64_t anchorNs_ = 0;       // where the current run started, corrections included
  uint64_t framesSince_ = 0;   // frames placed since the anchor
  uint64_t lastFrames_ = 0;    // the previous piece's length
};

}  // namespace softvexo
