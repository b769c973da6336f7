#include "audio/audio_device.h"

#include "audio/audio_capture.h"
#include "audio/pulse_audio.h"
#include "audio/tone_source.h"
#include "core/attributes.h"
#include "core/wide_text.h"

namespace softvexo {
namespace {

class AudioDevice final : public ObjectBase {
 public:
  AudioDevice(AudioDeviceInfo info, const Controls& controls)
      : ObjectBase(kTable),
        info_(std::move(info)),
        name_(WideText(info_.name)),
        id_(WideText(info_.id)),
        controls_(controls) {}

  [[nodiscard]] int32_t CreateCapture(VexoObject** capture) {
    if (!capture) return VEXO_STATUS_NULL_POINTER;
    *capture = nullptr;
    return Guarded([&] {
      Controls controls = ReadControls();
      if (int32_t status = controls.FailStatus("CreateCapture")) return status;
      std::unique_ptr<AudioSource> source =
          info_.pulseSource.empty() ? NewToneSource(info_.toneHz) : NewPulseSource(info_.pulseSource);
      if (!source) return VEXO_STATUS_UNSUPPORTED;
      *capture = NewAudioCapture(std::move(source), controls);
      return VEXO_STATUS_OK;
    });
  }
  [[nodiscard]] int32_t GetName(const char16_t** text) { return GetText("GetName", name_, text); }
  [[nodiscard]] int32_t GetId(const char16_t** text) { return GetText("GetId", id_, text); }
  [[nodiscard]] int32_t IsDefault(bool* isDefault) {
    if (!isDefault) return VEXO_STATUS_NULL_POINTER;
    if (int32_t status = controls_.FailStatus("IsDefault")) return status;
    if (controls_.defaultQueryFails) return VEXO_STATUS_FAIL;
    *isDefault = info_.isDefault;
    return VEXO_STATUS_OK;
  }
  [[nodiscard]] int32_t IsActive(bool* active) {
    if (!active) return VEXO_STATUS_NULL_POINTER;
    if (int32_t status = controls_.FailStatus("IsActive")) return status;
    *active = info_.active;
    return VEXO_STATUS_OK;
  }

  static const VexoProc kTable[];

 private:
  // The text stays the device's own: valid until its last Release.
  [[nodiscard]] int32_t GetText(const char* operation, const std::u16string& value, const char16_t** text) const {
    if (!text) return VEXO_STATUS_NULL_POINTER;
    *text = nullptr;
    if (int32_t status = controls_.FailStatus(operation)) return status;
    if (!controls_.nullDeviceText) *text = value.c_str();
    return VEXO_STATUS_OK;
  }

  const AudioDeviceInfo info_;
  const std::u16string name_;
  const std::u16string id_;
  const Controls controls_;
};

const VexoProc AudioDevice::kTable[] = {
    SV_UNKNOWN_ENTRIES(AudioDevice),
    SV_ENTRY(AudioDevice::CreateCapture),  // 3
    SV_ENTRY(AudioDevice::GetName),        // 4
    SV_ENTRY(AudioDevice::GetId),          // 5
    SV_ENTRY(AudioDevice::IsDefault),      // 6
    SV_ENTRY(AudioDevice::IsActive),       // 7
};
static_assert(std::size(AudioDevice::kTable) == vexo::AudioDeviceService::kEntries);

}  // namespace

VexoObject* NewAudioDevice(AudioDeviceInfo info, const Controls& controls) {
  return NewObject<AudioDevice>(std::move(info), controls);
}

}  // namespace softvexo
