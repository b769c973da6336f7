#include "audio/capture_timeline.h"

#include <algorithm>

#include "audio/tone.h"

namespace softvexo {
namespace {

// The share of the measured difference taken per piece: the measurements'
// jitter averages out over this many pieces.
constexpr int64_t kPull = 32;
// The largest correction per piece, as a share of the previous piece.
constexpr int64_t kSlew = 256;

}  // namespace

CaptureTimeline::Stamp CaptureTimeline::Place(int64_t measuredNs, uint64_t frames, int64_t arrivalNs) {
  if (started_) {
    const int64_t expected = anchorNs_ + TimeOfSample(framesSince_);
    const int64_t error = measuredNs - expected;
    bool lost = false;
    if (error > kJumpNs) {
      if (!late_) {
        late_ = true;
        lateSinceNs_ = arrivalNs;
        leastLateNs_ = error;
      }
      leastLateNs_ = std::min(leastLateNs_, error);
      lost = arrivalNs - lateSinceNs_ >= kConfirmNs;
    } else {
      late_ = false;
    }
    if (!lost) {
      // A late piece pulls no harder than the slew allows, like any other.
      const int64_t limit = std::max<int64_t>(1, TimeOfSample(lastFrames_) / kSlew);
      const int64_t step = std::clamp(error / kPull, -limit, limit);
      anchorNs_ += step;
      framesSince_ += frames;
      lastFrames_ = frames;
      return {expected + step, true};
    }
    measuredNs = expected + leastLateNs_;
  }
  started_ = true;
  anchorNs_ = measuredNs;
  framesSince_ = frames;
  lastFrames_ = frames;
  late_ = false;
  return {measuredNs, false};
}

}  // namespace softvexo
