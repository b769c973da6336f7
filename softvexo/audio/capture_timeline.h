// The presentation times of a live recording, piece by piece, from capture
// instants that are measured with jitter (a sound server's arrival time
// less its buffered latency).
//
// Each piece continues the one before it on the sample grid, except that:
// - the times are drawn toward the measured ones by at most 1/256 of the
//   previous piece's duration per piece (a rate change of 0.4%), so that the
//   recording follows the clock over minutes however the device's own clock
//   drifts, while consecutive pieces stay within that share of each other;
// - when every piece that arrived for kConfirmNs was measured more than
//   kJumpNs after where it would continue, audio was lost: the piece that
//   shows it starts anew, later by the least of those differences (a gap,
//   never an overlap). Pieces measured late that arrived together, followed
//   by pieces on time, were delivered late (a sound server held up on a
//   loaded machine) and are no loss: a jump for them would leave every
//   later piece stamped ahead of its capture. The pieces that arrive while
//   a loss is not yet certain continue the run.
// Times never go back: a piece measured early is only slowed toward.
#pragma once

#include <cstdint>

namespace softvexo {

class CaptureTimeline {
 public:
  static constexpr int64_t kJumpNs = 50'000'000;
  static constexpr int64_t kConfirmNs = 100'000'000;

  struct Stamp {
    int64_t ns = 0;          // the time of the piece's first sample
    bool continues = false;  // it follows the previous piece (within the slew)
  };

  // Places `frames` sample frames at 48 kHz that arrived at `arrivalNs`,
  // whose first one was measured to be captured at `measuredNs`.
  Stamp Place(int64_t measuredNs, uint64_t frames, int64_t arrivalNs);

  // The next piece starts anew.
  void Reset() {
    started_ = false;
    late_ = false;
  }

 private:
  bool started_ = false;
  int64_t anchorNs_ = 0;       // where the current run started, corrections included
  uint64_t framesSince_ = 0;   // frames placed since the anchor
  uint64_t lastFrames_ = 0;    // the previous piece's length
  bool late_ = false;          // the pieces are measured late since lateSinceNs_ (their arrival)
  int64_t lateSinceNs_ = 0;
  int64_t leastLateNs_ = 0;    // the least of those pieces' differences
};

}  // namespace softvexo
