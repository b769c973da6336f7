#include "audio/audio_capture.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "audio/audio_packet.h"
#include "audio/tone.h"
#include "core/attributes.h"
#include "core/counter.h"
#include "core/statistics.h"

namespace softvexo {
namespace {

using Clock = std::chrono::steady_clock;

class AudioCapture final : public ObjectBase {
 public:
  AudioCapture(std::unique_ptr<AudioSource> source, const Controls& controls)
      : ObjectBase(kTable),
        controls_(controls),
        source_(std::move(source)),
        attributes_(std::make_shared<AttributeStore>()),
        statistics_(std::make_shared<StatisticsRecorder>(
            std::vector<VexoGuid>{VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB})) {
    attributes_->Set(VEXO_ATTRIBUTE_SAMPLE_RATE, kToneSampleRate);
    attributes_->Set(VEXO_ATTRIBUTE_CHANNEL_COUNT, kToneChannels);
  }

  ~AudioCapture() override {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (running_) source_->Stop();
  }

  [[nodiscard]] int32_t QueryInterface(const VexoGuid* iid, VexoObject** out) override {
    if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
    *out = nullptr;
    return Guarded([&] {
      if (*iid == VEXO_IID_IATTRIBUTES) {
        *out = NewAttributesObject(attributes_, this);
        return VEXO_STATUS_OK;
      }
      if (*iid == VEXO_IID_STATISTIC) {
        *out = NewStatisticObject(statistics_, ReadControls(), this);
        return VEXO_STATUS_OK;
      }
      return VEXO_STATUS_NOT_FOUND;
    });
  }

  [[nodiscard]] int32_t Start() {
    if (int32_t status = controls_.FailStatus("Start")) return status;
    std::lock_guard<std::mutex> guard(stateLock_);
    if (running_) return VEXO_STATUS_OK;
    return Guarded([&] {
      int64_t startNs = 0;
      if (int32_t status = source_->Start(&startNs)) return status;
      attributes_->Set(VEXO_ATTRIBUTE_SOURCE_TIMESTAMP, uint64_t(CounterTicks(startNs)));
      running_ = true;
      started_.store(true, std::memory_order_release);
      return VEXO_STATUS_OK;
    });
  }

  [[nodiscard]] int32_t Stop() {
    if (int32_t status = controls_.FailStatus("Stop")) return status;
    std::lock_guard<std::mutex> guard(stateLock_);
    if (!running_) return VEXO_STATUS_OK;
    running_ = false;
    return Guarded([&] {
      source_->Stop();
      return VEXO_STATUS_OK;
    });
  }

  [[nodiscard]] int32_t ReadPacket(VexoObject** packet, uint32_t timeoutMs) {
    if (!packet) return VEXO_STATUS_NULL_POINTER;
    *packet = nullptr;
    if (int32_t status = controls_.FailStatus("ReadPacket")) return status;
    auto began = Clock::now();
    if (!started_.load(std::memory_order_acquire)) return VEXO_STATUS_WRONG_STATE;
    int32_t status = Guarded([&] {
      AudioChunk chunk;
      if (int32_t read = source_->Read(began + std::chrono::milliseconds(timeoutMs), &chunk)) return read;
      *packet = NewAudioPacket(std::move(chunk.samples), kToneSampleRate, kToneChannels,
                               CounterTicks(chunk.firstSampleNs));
      return VEXO_STATUS_OK;
    });
    statistics_->Record(VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB,
                        std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    return status;
  }

  static const VexoProc kTable[];

 private:
  const Controls controls_;
  const std::unique_ptr<AudioSource> source_;
  std::shared_ptr<AttributeStore> attributes_;
  std::shared_ptr<StatisticsRecorder> statistics_;

  std::mutex stateLock_;              // Start and Stop, one at a time
  bool running_ = false;              // under stateLock_
  std::atomic<bool> started_{false};  // Start has succeeded at least once
};

const VexoProc AudioCapture::kTable[] = {
    SV_UNKNOWN_ENTRIES(AudioCapture),
    SV_ENTRY(AudioCapture::Start),       // 3
    SV_ENTRY(AudioCapture::Stop),        // 4
    SV_ENTRY(AudioCapture::ReadPacket),  // 5
};
static_assert(std::size(AudioCapture::kTable) == vexo::CaptureService::kEntries);

}  // namespace

VexoObject* NewAudioCapture(std::unique_ptr<AudioSource> source, const Controls& controls) {
  return NewObject<AudioCapture>(std::move(source), controls);
}

}  // namespace softvexo
