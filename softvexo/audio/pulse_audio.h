// The PulseAudio server (also PipeWire's) as the source of the audio
// devices: its sinks are the output devices, recorded through their monitor
// sources, and its sources that are not monitors the input devices; the
// server's default sink and source are the default devices.
//
// Nothing here starts a server (PA_CONTEXT_NOAUTOSPAWN). The server is the
// one libpulse finds as every client does (PULSE_SERVER, then the user's
// runtime folder). pulse_audio_posix.cpp and pulse_capture_posix.cpp talk to
// it through libpulse; pulse_audio_win32.cpp knows no server.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_device.h"
#include "audio/audio_source.h"

namespace softvexo {

// Whether a server answers: a connection is made and closed again.
bool PulseServerAnswers();

// The server's devices of `kind` (VEXO_DEVICE_KIND_AUDIO_OUTPUT or _INPUT)
// in its own order, read afresh: names are the descriptions, ids the
// server's names, `pulseSource` the source a capture records. Without a
// server: VEXO_STATUS_NOT_INITIALIZED.
[[nodiscard]] int32_t ListPulseDevices(uint32_t kind, std::vector<AudioDeviceInfo>* devices);

// A recording from the server's source named `source` (a monitor source for
// an output device). Start connects and answers VEXO_STATUS_NOT_INITIALIZED
// when the server does not answer or the source is gone; a stream that the
// server ends (the server went away) answers VEXO_STATUS_FAIL to the reads
// after its audio.
std::unique_ptr<AudioSource> NewPulseSource(const std::string& source);

}  // namespace softvexo
