// A recording from a PulseAudio source. Each recording has its own
// connection and threaded main loop: libpulse delivers the audio on the
// loop's thread, which stamps and queues it; reads take the queue under a
// lock of our own and never wait for libpulse.
//
// Lock order: the main loop's lock, then lock_ (the loop's thread holds its
// own lock in every callback). Read takes lock_ alone.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "audio/capture_timeline.h"
#include "audio/pulse_audio.h"
#include "audio/tone.h"

namespace softvexo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFrameBytes = kToneChannels * sizeof(float);
// The server delivers in pieces of about this length.
constexpr pa_usec_t kFragmentUs = 10000;
// At most the newest 10 s wait for a reader; older audio is dropped.
constexpr size_t kMaxPendingFrames = size_t(kToneSampleRate) * 10;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

class PulseSource final : public AudioSource {
 public:
  explicit PulseSource(std::string source) : source_(std::move(source)) {}
  ~PulseSource() override { Close(); }

  [[nodiscard]] int32_t Start(int64_t* startNs) override {
    Close();
    {
      std::lock_guard<std::mutex> guard(lock_);
      pending_.clear();
      pendingFrames_ = 0;
      lost_ = false;
      timeline_.Reset();
      startNs_ = NowNs();
      running_ = true;
    }
    if (int32_t status = Open()) {
      Close();
      std::lock_guard<std::mutex> guard(lock_);
      running_ = false;
      return status;
    }
    std::lock_guard<std::mutex> guard(lock_);
    *startNs = startNs_;
    return VEXO_STATUS_OK;
  }

  void Stop() override {
    if (loop_) {
      // What the server has delivered so far is kept.
      pa_threaded_mainloop_lock(loop_);
      if (stream_) Drain();
      pa_threaded_mainloop_unlock(loop_);
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      running_ = false;
    }
    wake_.notify_all();
    Close();
  }

  [[nodiscard]] int32_t Read(Clock::time_point deadline, AudioChunk* chunk) override {
    std::unique_lock<std::mutex> guard(lock_);
    wake_.wait_until(guard, deadline, [&] { return !pending_.empty() || lost_ || !running_; });
    if (!pending_.empty()) {
      *chunk = std::move(pending_.front());
      pending_.pop_front();
      pendingFrames_ -= chunk->samples.size() / kToneChannels;
      return VEXO_STATUS_OK;
    }
    return lost_ ? VEXO_STATUS_FAIL : VEXO_STATUS_NO_PACKET;
  }

 private:
  // Connects and starts the record stream; waits until it runs.
  [[nodiscard]] int32_t Open() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return VEXO_STATUS_OUT_OF_MEMORY;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "softvexo");
    if (!context_) return VEXO_STATUS_OUT_OF_MEMORY;
    pa_context_set_state_callback(context_, &OnContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return VEXO_STATUS_NOT_INITIALIZED;
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_unlock(loop_);
      return VEXO_STATUS_FAIL;
    }
    int32_t status = OpenStream();
    pa_threaded_mainloop_unlock(loop_);
    return status;
  }

  // Under the loop's lock.
  [[nodiscard]] int32_t OpenStream() {
    pa_context_state_t state;
    while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY) {
      if (!PA_CONTEXT_IS_GOOD(state)) return VEXO_STATUS_NOT_INITIALIZED;
      pa_threaded_mainloop_wait(loop_);
    }
    // The server converts whatever the source records into this.
    const pa_sample_spec format = {PA_SAMPLE_FLOAT32NE, kToneSampleRate, uint8_t(kToneChannels)};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream_ = pa_stream_new(context_, "softvexo capture", &format, &map);
    if (!stream_) return VEXO_STATUS_OUT_OF_MEMORY;
    pa_stream_set_state_callback(stream_, &OnStreamState, this);
    pa_stream_set_read_callback(stream_, &OnReadable, this);
    pa_buffer_attr buffer;
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = buffer.prebuf = buffer.minreq = uint32_t(-1);
    buffer.fragsize = uint32_t(pa_usec_to_bytes(kFragmentUs, &format));
    // Small pieces, as soon as the source has them.
    const auto flags = PA_STREAM_ADJUST_LATENCY;
    if (pa_stream_connect_record(stream_, source_.c_str(), &buffer, flags) < 0) return VEXO_STATUS_NOT_INITIALIZED;
    pa_stream_state_t streamState;
    while ((streamState = pa_stream_get_state(stream_)) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(streamState)) return VEXO_STATUS_NOT_INITIALIZED;
      pa_threaded_mainloop_wait(loop_);
    }
    return VEXO_STATUS_OK;
  }

  // Ends the connection and the loop's thread; nothing calls back after it.
  void Close() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

  static void OnContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseSource*>(userdata);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) self->Lose();
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void OnStreamState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseSource*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->Lose();
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void OnReadable(pa_stream*, size_t, void* userdata) { static_cast<PulseSource*>(userdata)->Drain(); }

  void Lose() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      lost_ = true;
    }
    wake_.notify_all();
  }

  // Takes every piece the server has delivered (on the loop's thread, or
  // under its lock). A piece's first sample was captured as long before its
  // arrival as the audio delivered from it on lasts: the server hands the
  // newest audio over as soon as it has it. (The latency the server reports
  // is its devices' claim, which for timer-driven devices is their largest
  // buffer, not the age of the audio.)
  void Drain() {
    const size_t readable = pa_stream_readable_size(stream_);
    if (readable == 0 || readable == size_t(-1)) return;
    const int64_t arrival = NowNs();
    uint64_t after = readable / kFrameBytes;  // frames from the next piece's start to the newest
    bool queued = false;
    for (;;) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) break;
      const uint64_t frames = std::min<uint64_t>(bytes / kFrameBytes, after);
      // A hole (no data) is a gap: the times of the pieces after it show it.
      if (data && frames > 0)
        queued |= Queue(static_cast<const float*>(data), frames, arrival - TimeOfSample(after), arrival);
      after -= frames;
      pa_stream_drop(stream_);
    }
    if (queued) wake_.notify_all();
  }

  bool Queue(const float* samples, size_t frames, int64_t measuredNs, int64_t arrivalNs) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_) return false;
    CaptureTimeline::Stamp stamp = timeline_.Place(measuredNs, frames, arrivalNs);
    // Audio from before the Start is not the recording's.
    size_t skip = 0;
    if (stamp.ns < startNs_) {
      skip = size_t(std::min<uint64_t>(frames, SampleAtOrAfter(startNs_ - stamp.ns)));
      stamp.continues = false;
    }
    if (skip == frames) return false;
    const int64_t firstNs = stamp.ns + TimeOfSample(skip);
    try {
      if (pending_.empty() || !stamp.continues) pending_.push_back(AudioChunk{{}, firstNs});
      std::vector<float>& into = pending_.back().samples;
      into.insert(into.end(), samples + skip * kToneChannels, samples + frames * kToneChannels);
    } catch (...) {
      // Out of memory: the piece is lost, which the next one's time shows.
      timeline_.Reset();
      return false;
    }
    pendingFrames_ += frames - skip;
    DropOverflow();
    return true;
  }

  // A reader that fell more than kMaxPendingFrames behind loses the oldest.
  void DropOverflow() {
    while (pendingFrames_ > kMaxPendingFrames && !pending_.empty()) {
      AudioChunk& oldest = pending_.front();
      const size_t frames = oldest.samples.size() / kToneChannels;
      const size_t drop = std::min(frames, pendingFrames_ - kMaxPendingFrames);
      if (drop == frames) {
        pending_.pop_front();
      } else {
        oldest.samples.erase(oldest.samples.begin(), oldest.samples.begin() + ptrdiff_t(drop * kToneChannels));
        oldest.firstSampleNs += TimeOfSample(drop);
      }
      pendingFrames_ -= drop;
    }
  }

  const std::string source_;
  // Touched by Start, Stop and Close only (one at a time: the capture's
  // state lock) and by the loop's thread while it runs.
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;

  std::mutex lock_;
  std::condition_variable wake_;
  bool running_ = false;
  bool lost_ = false;                // the server ended the stream
  int64_t startNs_ = 0;
  CaptureTimeline timeline_;
  std::deque<AudioChunk> pending_;   // each continues the one before, unless the times jumped
  size_t pendingFrames_ = 0;
};

}  // namespace

std::unique_ptr<AudioSource> NewPulseSource(const std::string& source) {
  return std::make_unique<PulseSource>(source);
}

}  // namespace softvexo
