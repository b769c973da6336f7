// The audio capture of an audio device (CaptureService), whatever its
// source (audio_source.h: the test tone, or PulseAudio); ReadPacket hands
// out what was captured since the previous read.
//
// - When nothing is ready ReadPacket waits up to timeoutMs, else answers
//   VEXO_STATUS_NO_PACKET. Packets: audio_packet.h, float stereo at 48 kHz,
//   each stamped with the capture instant of its first sample.
// - ReadPacket before the first Start: VEXO_STATUS_WRONG_STATE. After Stop
//   the audio captured up to the Stop is read, then NO_PACKET. Start while
//   running and Stop while stopped do nothing and succeed; a Start after a
//   Stop begins a new capture (new start time). A source that lost its
//   device (the sound server went away) answers its failure status once
//   the audio before the loss is read.
// - The scripted failures of the controls (fail=Start, Stop, ReadPacket,
//   with @N) are answered here, before the source is asked.
// - Attributes: SAMPLE_RATE and CHANNEL_COUNT as uint32 (GetUInt64 widens),
//   SOURCE_TIMESTAMP (uint64, performance-counter ticks, core/counter.h) =
//   the instant of the first sample of the latest Start; absent before the
//   first Start.
// - Statistic AUDIO_CAPTURE_GRAB: the duration of every ReadPacket of a
//   started capture, NO_PACKET answers included.
#pragma once

#include <memory>

#include "audio/audio_source.h"
#include "core/controls.h"
#include "core/object.h"

namespace softvexo {

// A new audio capture (one reference) that records from `source`.
VexoObject* NewAudioCapture(std::unique_ptr<AudioSource> source, const Controls& controls);

}  // namespace softvexo
