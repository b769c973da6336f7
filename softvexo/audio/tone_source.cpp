#include "audio/tone_source.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "audio/tone.h"
#include "sdk/vexo_sdk.h"

namespace softvexo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kPeriodSamples = kToneSampleRate / 100;
constexpr uint64_t kMaxPendingSamples = uint64_t(kToneSampleRate) * 10;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

Clock::time_point AtNs(int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

class ToneSource final : public AudioSource {
 public:
  explicit ToneSource(uint32_t frequencyHz) : frequencyHz_(frequencyHz) {}

  [[nodiscard]] int32_t Start(int64_t* startNs) override {
    std::lock_guard<std::mutex> guard(lock_);
    uint64_t first = SampleAtOrAfter(NowNs());
    next_ = end_ = first;
    running_ = true;
    *startNs = TimeOfSample(first);
    return VEXO_STATUS_OK;
  }

  void Stop() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      running_ = false;
      end_ = std::max(next_, SampleBefore(NowNs()));
    }
    wake_.notify_all();
  }

  [[nodiscard]] int32_t Read(Clock::time_point deadline, AudioChunk* chunk) override {
    std::unique_lock<std::mutex> guard(lock_);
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
    if (ready <= next_) return VEXO_STATUS_NO_PACKET;
    uint64_t first = std::max(next_, ready > kMaxPendingSamples ? ready - kMaxPendingSamples : 0);
    size_t frames = size_t(ready - first);
    chunk->samples.resize(frames * kToneChannels);
    RenderTone(frequencyHz_, first, frames, chunk->samples.data());
    chunk->firstSampleNs = TimeOfSample(first);
    next_ = ready;
    return VEXO_STATUS_OK;
  }

 private:
  // The end (exclusive) of the audio readable at `ns`: the last whole period
  // while running, the Stop instant after it.
  uint64_t Ready(int64_t ns) const {
    if (!running_) return end_;
    return SampleBefore(ns) / kPeriodSamples * kPeriodSamples;
  }

  const uint32_t frequencyHz_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool running_ = false;
  uint64_t next_ = 0;  // the first sample not yet read
  uint64_t end_ = 0;   // once stopped, the sample after the last captured one
};

}  // namespace

std::unique_ptr<AudioSource> NewToneSource(uint32_t frequencyHz) { return std::make_unique<ToneSource>(frequencyHz); }

}  // namespace softvexo
