// The packets of the audio captures: PCM behind the memory-buffer interface
// (VEXO_IID_MEMORY_BUFFER) and the packet's attributes (VEXO_IID_IATTRIBUTES).
#pragma once

#include <vector>

#include "core/object.h"

namespace softvexo {

// A new Packet (one reference) holding interleaved float `samples` of
// `channels` channels at `sampleRate`, the first of them captured at
// `firstSampleTime` (performance-counter ticks, core/counter.h). Its
// attributes give that time
// (VEXO_ATTRIBUTE_PRESENTATION_TIME), the sample rate and the channel count.
VexoObject* NewAudioPacket(std::vector<float> samples, uint32_t sampleRate, uint32_t channels,
                           int64_t firstSampleTime);

}  // namespace softvexo
