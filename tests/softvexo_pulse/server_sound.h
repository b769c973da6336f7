// Tells the PulseAudio fixture's sound from softvexo's synthetic sound,
// whose tones have the same frequencies (440 Hz out, 1000 Hz in): the
// synthetic tone is louder on the left than on the right (0.25 and 0.125)
// and has a full-scale click every second; the fixture's tones are mono,
// the same on both channels, and never reach full scale.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fixtures/ffprobe.h"
#include "fixtures/tone_analysis.h"

namespace lumeno::test {

// `audio` from sample frame `first` on holds the tone of `hz` and not
// `otherHz` on both channels at one level, without clicks.
inline ::testing::AssertionResult HoldsTheServersTone(const DecodedAudio& audio, double hz, double otherHz,
                                                      size_t first) {
  if (audio.channels != 2 || audio.Length() <= first) return ::testing::AssertionFailure() << "no stereo audio";
  const double left = ToneLevel(audio, hz, 0, first, audio.Length(), 2.0f);
  const double right = ToneLevel(audio, hz, 1, first, audio.Length(), 2.0f);
  const double other = std::max(ToneLevel(audio, otherHz, 0, first, audio.Length(), 2.0f),
                                ToneLevel(audio, otherHz, 1, first, audio.Length(), 2.0f));
  const float peak = Peak(audio, first, audio.Length());
  if (left > 0.1 && std::fabs(right - left) < 0.1 * left && other < left / 30 && peak < 0.9f)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << hz << " Hz at " << left << " left, " << right << " right; " << otherHz
                                       << " Hz at " << other << "; peak " << peak;
}

}  // namespace lumeno::test
