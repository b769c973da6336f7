// Windows has no PulseAudio server: the audio devices are the synthetic ones
// unless audio=pulse asks for a server, which then is not there.
#include "audio/pulse_audio.h"

namespace softvexo {

bool PulseServerAnswers() { return false; }

[[nodiscard]] int32_t ListPulseDevices(uint32_t /*kind*/, std::vector<AudioDeviceInfo>* devices) {
  devices->clear();
  return VEXO_STATUS_NOT_INITIALIZED;
}

std::unique_ptr<AudioSource> NewPulseSource(const std::string& /*source*/) { return nullptr; }

}  // namespace softvexo
