// The test signal of the audio captures, laid on one absolute sample grid:
// sample n is the instant n / 48000 s of the steady clock (CLOCK_MONOTONIC,
// the performance counter of Lumeno's POSIX platform layer), so any two
// captures, and the video frames' capture times, share one time line.
//
// Per sample frame (interleaved float stereo): a sine tone of the capture's
// frequency, amplitude 0.25 on the left channel and 0.125 on the right, and
// a click: at every whole second of the clock, the 48 samples (1 ms) from
// that second's first sample are 1.0 on both channels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace softvexo {

inline constexpr uint32_t kToneSampleRate = 48000;
inline constexpr uint32_t kToneChannels = 2;
inline constexpr uint32_t kClickSamples = kToneSampleRate / 1000;
inline constexpr float kToneLeftAmplitude = 0.25f;
inline constexpr float kToneRightAmplitude = 0.125f;

// The first sample at or after `ns` (nanoseconds of the steady clock), and
// the last whole sample before it.
uint64_t SampleAtOrAfter(int64_t ns);
uint64_t SampleBefore(int64_t ns);
// The instant of sample `index`, truncated to whole nanoseconds.
int64_t TimeOfSample(uint64_t index);

bool IsClickSample(uint64_t index);

// Writes `frames` sample frames from absolute sample `first` to `out`.
void RenderTone(uint32_t frequencyHz, uint64_t first, size_t frames, float* out);

}  // namespace softvexo
