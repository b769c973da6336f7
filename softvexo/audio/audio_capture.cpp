#include "audio/audio_capture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "audio/audio_packet.h"
#include "audio/tone.h"
#include "core/attributes.h"
#include "core/counter.h"
#include "core/statistics.h"

namespace softvexo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kPeriodSamples = kToneSampleRate / 100;
constexpr uint64_t kMaxPendingSamples = uint64_t(kToneSampleRate) * 10;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

Clock::time_point AtNs(int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

class AudioCapture final : public ObjectBase {
 public:
  AudioCapture(uint32_t frequencyHz, const Controls& controls)
      : ObjectBase(kTable),
        controls_(controls),
        frequencyHz_(frequencyHz),
        attributes_(std::make_shared<AttributeStore>()),
        statistics_(std::make_shared<StatisticsRecorder>(
            std::vector<VexoGuid>{VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB})) {
    attributes_->Set(VEXO_ATTRIBUTE_SAMPLE_RATE, kToneSampleRate);
    attributes_->Set(VEXO_ATTRIBUTE_CHANNEL_COUNT, kToneChannels);
  }

  int32_t QueryInterface(const VexoGuid* iid, VexoObject** out) override {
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

  int32_t Start() {
    if (int32_t status = controls_.FailStatus("Start")) return status;
    std::lock_guard<std::mutex> guard(lock_);
    if (running_) return VEXO_STATUS_OK;
    uint64_t first = SampleAtOrAfter(NowNs());
    int32_t status = Guarded([&] {
      attributes_->Set(VEXO_ATTRIBUTE_SOURCE_TIMESTAMP, uint64_t(CounterTicks(TimeOfSample(first))));
      return VEXO_STATUS_OK;
    });
    if (status != VEXO_STATUS_OK) return status;
    next_ = end_ = first;
    running_ = started_ = true;
    return VEXO_STATUS_OK;
  }

  int32_t Stop() {
    if (int32_t status = controls_.FailStatus("Stop")) return status;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!running_) return VEXO_STATUS_OK;
      running_ = false;
      end_ = std::max(next_, SampleBefore(NowNs()));
    }
    wake_.notify_all();
    return VEXO_STATUS_OK;
  }

  int32_t ReadPacket(VexoObject** packet, uint32_t timeoutMs) {
    if (!packet) return VEXO_STATUS_NULL_POINTER;
    *packet = nullptr;
    if (int32_t status = controls_.FailStatus("ReadPacket")) return status;
    auto began = Clock::now();
    std::unique_lock<std::mutex> guard(lock_);
    if (!started_) return VEXO_STATUS_WRONG_STATE;
    auto deadline = began + std::chrono::milliseconds(timeoutMs);
    uint64_t ready = Ready(NowNs());
    while (ready <= next_ && running_) {
      // The next period ends at a known instant; sleep until it or the
      // deadline, whichever is first. Stop wakes the wait.
      uint64_t boundary = (next_ / kPeriodSamples + 1) * kPeriodSamples;
      auto until = std::min(AtNs(TimeOfSample(boundary)) + std::chrono::nanoseconds(1), deadline);
      if (Clock::now() >= deadline) break;
      wake_.wait_until(guard, until);
      ready = Ready(NowNs());
    }
    int32_t status = VEXO_STATUS_NO_PACKET;
    if (ready > next_) {
      // The audio counts as read only once its packet exists.
      status = Guarded([&] {
        uint64_t first = std::max(next_, ready > kMaxPendingSamples ? ready - kMaxPendingSamples : 0);
        size_t frames = size_t(ready - first);
        std::vector<float> samples(frames * kToneChannels);
        RenderTone(frequencyHz_, first, frames, samples.data());
        *packet = NewAudioPacket(std::move(samples), kToneSampleRate, kToneChannels,
                                 CounterTicks(TimeOfSample(first)));
        next_ = ready;
        return VEXO_STATUS_OK;
      });
    }
    guard.unlock();
    statistics_->Record(VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB,
                        std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    return status;
  }

  static const VexoProc kTable[];

 private:
  // The end (exclusive) of the audio readable at `ns`: the last whole period
  // while running, the Stop instant after it.
  uint64_t Ready(int64_t ns) const {
    if (!running_) return end_;
    return SampleBefore(ns) / kPeriodSamples * kPeriodSamples;
  }

  const Controls controls_;
  const uint32_t frequencyHz_;
  std::shared_ptr<AttributeStore> attributes_;
  std::shared_ptr<StatisticsRecorder> statistics_;

  std::mutex lock_;
  std::condition_variable wake_;
  bool started_ = false;  // Start has succeeded at least once
  bool running_ = false;
  uint64_t next_ = 0;     // the first sample not yet read
  uint64_t end_ = 0;      // once stopped, the sample after the last captured one
};

const VexoProc AudioCapture::kTable[] = {
    SV_UNKNOWN_ENTRIES(AudioCapture),
    SV_ENTRY(AudioCapture::Start),       // 3
    SV_ENTRY(AudioCapture::Stop),        // 4
    SV_ENTRY(AudioCapture::ReadPacket),  // 5
};
static_assert(std::size(AudioCapture::kTable) == vexo::CaptureService::kEntries);

}  // namespace

VexoObject* NewAudioCapture(uint32_t frequencyHz, const Controls& controls) {
  return (new AudioCapture(frequencyHz, controls))->Object();
}

}  // namespace softvexo
