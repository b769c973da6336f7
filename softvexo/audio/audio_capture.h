// The audio capture of an audio device (CaptureService): once started it
// captures the test tone (tone.h) in real time, timed by the clock alone;
// ReadPacket hands out what was captured since the previous read.
//
// - Audio is captured in 10 ms periods on the absolute sample grid of
//   tone.h, as an audio engine would; a read returns every whole period that
//   ended since the previous read (the first packet begins at the first
//   sample at or after Start; periods end at every 10 ms of the clock).
//   When nothing is ready it waits up to timeoutMs for the next period,
//   else answers VEXO_STATUS_NO_PACKET. Packets: audio_packet.h.
// - At most the newest 10 s stay pending; older audio of a reader that fell
//   that far behind is dropped, as a device's ring buffer would.
// - ReadPacket before the first Start: VEXO_STATUS_WRONG_STATE. After Stop
//   the audio captured up to the Stop is read at once, then NO_PACKET.
//   Start while running and Stop while stopped do nothing and succeed; a
//   Start after a Stop begins a new capture (new start time).
// - Attributes: SAMPLE_RATE and CHANNEL_COUNT as uint32 (GetUInt64 widens),
//   SOURCE_TIMESTAMP (uint64, performance-counter ticks, core/counter.h) =
//   the instant of the first sample of the latest Start; absent before the
//   first Start.
// - Statistic AUDIO_CAPTURE_GRAB: the duration of every ReadPacket of a
//   started capture, NO_PACKET answers included.
#pragma once

#include "core/controls.h"
#include "core/object.h"

namespace softvexo {

// A new audio capture (one reference) whose tone has `frequencyHz`.
VexoObject* NewAudioCapture(uint32_t frequencyHz, const Controls& controls);

}  // namespace softvexo
