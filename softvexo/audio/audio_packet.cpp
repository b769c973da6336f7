#include "audio/audio_packet.h"

#include <memory>
#include <mutex>

#include "core/attributes.h"

namespace softvexo {
namespace {

class AudioPacket final : public ObjectBase {
 public:
  AudioPacket(std::vector<float> samples, std::shared_ptr<AttributeStore> attributes)
      : ObjectBase(kTable), samples_(std::move(samples)), attributes_(std::move(attributes)) {}

  [[nodiscard]] int32_t QueryInterface(const VexoGuid* iid, VexoObject** out) override;

  void* Data() { return samples_.data(); }
  uint32_t Size() const { return static_cast<uint32_t>(samples_.size() * sizeof(float)); }

  static const VexoProc kTable[];

 private:
  std::vector<float> samples_;
  std::shared_ptr<AttributeStore> attributes_;
};

const VexoProc AudioPacket::kTable[] = {SV_UNKNOWN_ENTRIES(AudioPacket)};
static_assert(std::size(AudioPacket::kTable) == vexo::PacketService::kEntries);

// A view of one packet's bytes; keeps the packet alive. The bytes are
// read-only for the caller and never move, so Lock only counts.
class MemoryBuffer final : public ObjectBase {
 public:
  explicit MemoryBuffer(AudioPacket* packet) : ObjectBase(kTable), packet_(packet) { packet_->AddRef(); }
  ~MemoryBuffer() override { packet_->Release(); }

  [[nodiscard]] int32_t QueryInterface(const VexoGuid* iid, VexoObject** out) override {
    if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
    if (*iid == VEXO_IID_MEMORY_BUFFER) {
      *out = Share();
      return VEXO_STATUS_OK;
    }
    return packet_->QueryInterface(iid, out);
  }

  [[nodiscard]] int32_t Lock(void** data, uint32_t* size) {
    if (!data || !size) return VEXO_STATUS_NULL_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    ++locks_;
    *data = packet_->Data();
    *size = packet_->Size();
    return VEXO_STATUS_OK;
  }
  // Unlock without a Lock is a caller's error.
  [[nodiscard]] int32_t Unlock() {
    std::lock_guard<std::mutex> guard(lock_);
    if (locks_ == 0) return VEXO_STATUS_WRONG_STATE;
    --locks_;
    return VEXO_STATUS_OK;
  }
  [[nodiscard]] int32_t GetSize(uint32_t* size) {
    if (!size) return VEXO_STATUS_NULL_POINTER;
    *size = packet_->Size();
    return VEXO_STATUS_OK;
  }

  static const VexoProc kTable[];

 private:
  AudioPacket* packet_;
  std::mutex lock_;
  uint32_t locks_ = 0;
};

const VexoProc MemoryBuffer::kTable[] = {
    SV_UNKNOWN_ENTRIES(MemoryBuffer),
    SV_ENTRY(MemoryBuffer::Lock),     // 3
    SV_ENTRY(MemoryBuffer::Unlock),   // 4
    SV_ENTRY(MemoryBuffer::GetSize),  // 5
};
static_assert(std::size(MemoryBuffer::kTable) == vexo::MemoryBufferService::kEntries);

int32_t AudioPacket::QueryInterface(const VexoGuid* iid, VexoObject** out) {
  if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
  *out = nullptr;
  return Guarded([&] {
    if (*iid == VEXO_IID_MEMORY_BUFFER) {
      *out = NewObject<MemoryBuffer>(this);
      return VEXO_STATUS_OK;
    }
    if (*iid == VEXO_IID_IATTRIBUTES) {
      *out = NewAttributesObject(attributes_, this);
      return VEXO_STATUS_OK;
    }
    return VEXO_STATUS_NOT_FOUND;
  });
}

}  // namespace

VexoObject* NewAudioPacket(std::vector<float> samples, uint32_t sampleRate, uint32_t channels,
                           int64_t firstSampleTime) {
  auto attributes = std::make_shared<AttributeStore>();
  attributes->Set(VEXO_ATTRIBUTE_PRESENTATION_TIME, uint64_t(firstSampleTime));
  attributes->Set(VEXO_ATTRIBUTE_SAMPLE_RATE, sampleRate);
  attributes->Set(VEXO_ATTRIBUTE_CHANNEL_COUNT, channels);
  return NewObject<AudioPacket>(std::move(samples), std::move(attributes));
}

}  // namespace softvexo
