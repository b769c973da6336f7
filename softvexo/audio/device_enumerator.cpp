#include "audio/device_enumerator.h"

#include <vector>

#include "audio/pulse_audio.h"
#include "core/attributes.h"
#include "core/factory.h"

namespace softvexo {
namespace {

// The tones tell system audio from the microphone in a mixed recording.
constexpr uint32_t kOutputToneHz = 440;
constexpr uint32_t kInputToneHz = 1000;

// What sets the devices of one kind apart.
struct DeviceKind {
  const char* names[2];  // of the first two devices
  const char* generic;   // the others are "<generic> N (Soft Audio)"
  const char* idStem;
  uint32_t toneHz;
};
const DeviceKind kOutputKind = {
    {"Speakers (Soft Audio)", "Headphones (Soft Audio)"}, "Output", "softvexo.audio.output.", kOutputToneHz};
const DeviceKind kInputKind = {
    {"Microphone (Soft Audio)", "Line In (Soft Audio)"}, "Input", "softvexo.audio.input.", kInputToneHz};

class DeviceEnumerator final : public ObjectBase {
 public:
  explicit DeviceEnumerator(AudioBackend backend) : ObjectBase(kTable), backend_(backend) {}

  [[nodiscard]] int32_t QueryInterface(const VexoGuid* iid, VexoObject** out) override {
    if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
    if (*iid == VEXO_IID_DEVICE_ENUMERATOR) {
      *out = Share();
      return VEXO_STATUS_OK;
    }
    *out = nullptr;
    return VEXO_STATUS_NOT_FOUND;
  }

  // Every call reads the controls afresh: it creates an object.
  [[nodiscard]] int32_t EnumDevices(uint32_t kind, uint32_t index, VexoObject** device) {
    if (!device) return VEXO_STATUS_NULL_POINTER;
    *device = nullptr;
    return Guarded([&] {
      Controls controls = ReadControls();
      if (int32_t status = controls.FailStatus("EnumDevices")) return status;
      AudioDeviceInfo info;
      int32_t status = backend_ == AudioBackend::Pulse ? DescribePulseDevice(controls, kind, index, &info)
                                                       : DescribeAudioDevice(controls, kind, index, &info);
      if (status) return status;
      *device = NewAudioDevice(std::move(info), controls);
      return VEXO_STATUS_OK;
    });
  }

  static const VexoProc kTable[];

 private:
  const AudioBackend backend_;
};

const VexoProc DeviceEnumerator::kTable[] = {
    SV_UNKNOWN_ENTRIES(DeviceEnumerator),
    SV_ENTRY(DeviceEnumerator::EnumDevices),  // 3
};
static_assert(std::size(DeviceEnumerator::kTable) == vexo::DeviceEnumeratorService::kEntries);

}  // namespace

std::string FitText(const std::string& natural, uint32_t length, const std::string& fill) {
  std::string text;
  size_t count = 0;
  for (size_t i = 0; i < natural.size(); ++i) {
    bool starts = (static_cast<unsigned char>(natural[i]) & 0xC0) != 0x80;
    if (starts && count++ == length) break;
    text += natural[i];
  }
  // Only the first character of `fill` pads.
  size_t end = 1;
  while (end < fill.size() && (static_cast<unsigned char>(fill[end]) & 0xC0) == 0x80) ++end;
  std::string pad = fill.empty() ? std::string("#") : fill.substr(0, end);
  for (; count < length; ++count) text += pad;
  return text;
}

[[nodiscard]] int32_t DescribeAudioDevice(const Controls& controls, uint32_t kind, uint32_t index, AudioDeviceInfo* info) {
  const bool output = kind == VEXO_DEVICE_KIND_AUDIO_OUTPUT;
  if (!output && kind != VEXO_DEVICE_KIND_AUDIO_INPUT) return VEXO_STATUS_INVALID_ARGUMENT;
  const DeviceKind& devices = output ? kOutputKind : kInputKind;
  const uint32_t count = output ? controls.outputDevices : controls.inputDevices;
  const int32_t defaultIndex = output ? controls.defaultOutput : controls.defaultInput;
  info->toneHz = devices.toneHz;
  if (index >= count) return VEXO_STATUS_NOT_FOUND;

  info->kind = kind;
  info->name = index < 2 ? std::string(devices.names[index])
                         : std::string(devices.generic) + " " + std::to_string(index + 1) + " (Soft Audio)";
  info->id = devices.idStem + std::to_string(index);
  FitTexts(controls, info);
  info->isDefault = defaultIndex >= 0 && uint32_t(defaultIndex) == index;
  info->active = true;
  return VEXO_STATUS_OK;
}

[[nodiscard]] int32_t DescribePulseDevice(const Controls& controls, uint32_t kind, uint32_t index, AudioDeviceInfo* info) {
  if (kind != VEXO_DEVICE_KIND_AUDIO_OUTPUT && kind != VEXO_DEVICE_KIND_AUDIO_INPUT)
    return VEXO_STATUS_INVALID_ARGUMENT;
  std::vector<AudioDeviceInfo> devices;
  if (int32_t status = ListPulseDevices(kind, &devices)) return status;
  if (index >= devices.size()) return VEXO_STATUS_NOT_FOUND;
  *info = std::move(devices[index]);
  FitTexts(controls, info);
  return VEXO_STATUS_OK;
}

void FitTexts(const Controls& controls, AudioDeviceInfo* info) {
  if (controls.deviceTextLength < 0) return;
  info->name = FitText(info->name, uint32_t(controls.deviceTextLength), controls.deviceTextChar);
  info->id = FitText(info->id, uint32_t(controls.deviceTextLength), controls.deviceTextChar);
}

AudioBackend ChooseAudioBackend(const Controls& controls) {
  switch (controls.audioSource) {
    case Controls::Source::Synthetic:
      return AudioBackend::Synthetic;
    case Controls::Source::Real:
      return AudioBackend::Pulse;
    case Controls::Source::Automatic:
      break;
  }
  return PulseServerAnswers() ? AudioBackend::Pulse : AudioBackend::Synthetic;
}

// The enumerator keeps no controls of its own: each EnumDevices reads them.
// Its backend is chosen once, when it is made.
[[nodiscard]] int32_t CreateDeviceEnumerator(const Controls& controls, VexoObject** out) {
  if (!out) return VEXO_STATUS_NULL_POINTER;
  return Guarded([&] {
    *out = NewObject<DeviceEnumerator>(ChooseAudioBackend(controls));
    return VEXO_STATUS_OK;
  });
}

}  // namespace softvexo
