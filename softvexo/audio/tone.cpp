#include "audio/tone.h"

#include <cmath>

namespace softvexo {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;

}  // namespace

// Split into whole seconds and the rest: ns * 48000 overflows 64 bits after
// about four days of uptime.
uint64_t SampleBefore(int64_t ns) {
  if (ns <= 0) return 0;
  uint64_t seconds = uint64_t(ns / kNsPerSecond), rest = uint64_t(ns % kNsPerSecond);
  return seconds * kToneSampleRate + rest * kToneSampleRate / kNsPerSecond;
}

uint64_t SampleAtOrAfter(int64_t ns) {
  if (ns <= 0) return 0;
  uint64_t seconds = uint64_t(ns / kNsPerSecond), rest = uint64_t(ns % kNsPerSecond);
  return seconds * kToneSampleRate + (rest * kToneSampleRate + kNsPerSecond - 1) / kNsPerSecond;
}

int64_t TimeOfSample(uint64_t index) {
  uint64_t seconds = index / kToneSampleRate, rest = index % kToneSampleRate;
  return int64_t(seconds) * kNsPerSecond + int64_t(rest * kNsPerSecond / kToneSampleRate);
}

bool IsClickSample(uint64_t index) { return index % kToneSampleRate < kClickSamples; }

void RenderTone(uint32_t frequencyHz, uint64_t first, size_t frames, float* out) {
  constexpr double kTwoPi = 6.283185307179586;
  // The phase in whole cycles is dropped in integers, so it stays exact on
  // a grid whose indices reach 10^11 and more.
  uint64_t phase = (first % kToneSampleRate) * frequencyHz % kToneSampleRate;
  for (size_t i = 0; i < frames; ++i) {
    uint64_t index = first + i;
    float left, right;
    if (IsClickSample(index)) {
      left = right = 1.0f;
    } else {
      float s = float(std::sin(kTwoPi * double(phase) / kToneSampleRate));
      left = kToneLeftAmplitude * s;
      right = kToneRightAmplitude * s;
    }
    out[2 * i] = left;
    out[2 * i + 1] = right;
    phase = (phase + frequencyHz) % kToneSampleRate;
  }
}

}  // namespace softvexo
