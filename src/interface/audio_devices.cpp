#include "interface/audio_devices.h"

#include <cstddef>
#include <cstring>

#include "base/status.h"
#include "interface/stream_result.h"
#include "sdk/vexo_utils.h"

namespace lumeno {
namespace {

constexpr size_t kMaxDeviceTextUnits = 255;

// The record is packed: its fields are written bytewise, never through a
// pointer to a possibly misaligned member.
void WriteField(AudioDeviceEntry& entry, size_t offset, const void* data, size_t size) {
  std::memcpy(reinterpret_cast<unsigned char*>(&entry) + offset, data, size);
}

void WriteFlag(AudioDeviceEntry& entry, size_t offset, bool value) {
  const uint16_t flag = value ? 1 : 0;
  WriteField(entry, offset, &flag, sizeof flag);
}

// The SDK's texts are UTF-16 already, as the record's are: they are copied
// unit for unit (a lone surrogate stays as the device gave it). A null text
// counts as empty.
bool WriteText(AudioDeviceEntry& entry, size_t offset, const char16_t* text) {
  static_assert(sizeof(char16_t) == sizeof(LumenoChar), "one UTF-16 unit on both sides");
  size_t length = 0;
  if (text != nullptr)
    while (length <= kMaxDeviceTextUnits && text[length] != 0) ++length;
  if (length > kMaxDeviceTextUnits) return false;
  const char16_t terminator = 0;
  if (length != 0) WriteField(entry, offset, text, length * sizeof(char16_t));
  WriteField(entry, offset + length * sizeof(char16_t), &terminator, sizeof terminator);
  return true;
}

}  // namespace

bool FillAudioDeviceEntry(AudioDeviceEntry& entry, vexo::SmartPtr<vexo::AudioDevice> device) {
  if (!device) return false;

  bool active = false;
  if (device.IsActive(&active) != VEXO_STATUS_OK) return false;
  WriteFlag(entry, offsetof(AudioDeviceEntry, deviceFlag7), active);

  const char16_t* name = nullptr;
  if (device.GetName(&name) != VEXO_STATUS_OK) return false;
  if (!WriteText(entry, offsetof(AudioDeviceEntry, deviceString1), name)) return false;

  const char16_t* id = nullptr;
  if (device.GetId(&id) != VEXO_STATUS_OK) return false;
  if (!WriteText(entry, offsetof(AudioDeviceEntry, deviceString2), id)) return false;

  bool isDefault = false;
  if (device.IsDefault(&isDefault) != VEXO_STATUS_OK) return false;
  WriteFlag(entry, offsetof(AudioDeviceEntry, isDefault), isDefault);
  return true;
}

int32_t EnumerateAudioInputs(AudioDeviceEntry* entries, uint32_t count) {
  if (entries == nullptr || count == 0) return kStatusInvalidArgument;

  // Declared before the enumerator, so that the enumerator is released
  // before the library is.
  vexoUtils utils;
  const int32_t loaded = utils.Load("");
  if (loaded != kStatusOk) return loaded;

  vexo::SmartPtr<vexo::DeviceEnumerator> enumerator;
  int32_t status = utils.CreateInstance(VEXO_IID_DEVICE_ENUMERATOR, enumerator.Receive());
  if (status != VEXO_STATUS_OK) return status;

  // The index is as wide as the count, so any count can be reached.
  bool seen = false;
  for (uint32_t index = 0;; ++index) {
    vexo::SmartPtr<vexo::AudioDevice> device;
    status = enumerator.EnumDevices(VEXO_DEVICE_KIND_AUDIO_INPUT, index, device.Receive());
    if (seen && status == VEXO_STATUS_NOT_FOUND) return kStatusOk;
    if (status == VEXO_STATUS_OK) {
      // A second reference for FillAudioDeviceEntry, which releases the one
      // it is handed; `device` keeps its own. AddRef's status goes unchecked.
      static_cast<void>(device.AddRef());
      if (!FillAudioDeviceEntry(entries[index], vexo::SmartPtr<vexo::AudioDevice>(device.Get())))
        status = kStatusSetUpFailed;
      seen = true;
    }
    if (status < 0) return status;
    if (index + 1 == count) return kStatusArrayFull;
    if (status != VEXO_STATUS_OK) return status;
  }
}

}  // namespace lumeno
