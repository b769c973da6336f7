// The made-up sound of the synthetic devices: the test tone of tone.h,
// captured in real time and timed by the clock alone.
//
// - Audio is captured in 10 ms periods on the absolute sample grid of
//   tone.h, as an audio engine would; a read returns every whole period that
//   ended since the previous read (the first packet begins at the first
//   sample at or after Start; periods end at every 10 ms of the clock).
// - At most the newest 10 s stay pending; older audio of a reader that fell
//   that far behind is dropped, as a device's ring buffer would.
// - After Stop the audio captured up to the Stop is read at once.
#pragma once

#include <memory>

#include "audio/audio_source.h"

namespace softvexo {

std::unique_ptr<AudioSource> NewToneSource(uint32_t frequencyHz);

}  // namespace softvexo
