/*
 * Turns captured PCM chunks into resampled stereo whose first buffered sample has a known
 * output-rate position. Create builds an object and Open gives it a resampler, a conversion buffer
 * and a FIFO. Add compares each chunk's position with nextInput_, pads or trims it, and passes the
 * rest to Convert, which appends the result to the FIFO. Read and DropBefore take samples off the
 * front and move fifoStart_ along with them. No lock is taken here, so calls on one object must
 * not overlap.
 */
#include "output/audio_input.h"

#include <algorithm>
#include <climits>
#include <new>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "base/debug_print.h"
#include "output/time_scale.h"

namespace lumeno {

namespace {

constexpr int kOutputChannels = 2;
constexpr int64_t kMaxChannels = 64;  // the resampler's limit
// Silence goes into the resampler in pieces of at most this many frames.
constexpr int64_t kSilencePiece = 4800;

}  // namespace

AudioInput::AudioInput(const AudioFormat& input, int outputRate, FILE* log)
    : input_(input), outputRate_(outputRate), log_(log) {}

// The samples are one allocation that starts at plane 0, and the array of plane pointers is a
// second one. The array is still null when Open failed before allocating it.
AudioInput::~AudioInput() {
  if (converted_) av_freep(&converted_[0]);
  av_freep(&converted_);
}

std::unique_ptr<AudioInput> AudioInput::Create(const AudioFormat& input, int outputRate, FILE* log) {
  std::unique_ptr<AudioInput> created(new (std::nothrow) AudioInput(input, outputRate, log));
  if (!created || !created->Open()) return nullptr;
  return created;
}

bool AudioInput::Open() {
  // Rates and counts come from the SDK as 64-bit values; anything the
  // resampler cannot take fails here rather than after a narrowing cast.
  bool valid = input_.sampleRate > 0 && input_.sampleRate <= INT_MAX && input_.channels > 0 &&
               input_.channels <= kMaxChannels && outputRate_ > 0;
  // Invalid input leaves the resampler null and goes on to the shared failure message below.
  resampler_.reset(valid ? swr_alloc() : nullptr);
  if (valid && !resampler_) {
    DebugPrint(1, log_, "Could not allocate resampler context");
    return false;
  }
  if (valid) {
    AVChannelLayout inputLayout{};
    AVChannelLayout outputLayout{};
    av_channel_layout_default(&inputLayout, static_cast<int>(input_.channels));
    av_channel_layout_default(&outputLayout, kOutputChannels);
    SwrContext* swr = resampler_.get();
    valid = av_opt_set_sample_fmt(swr, "in_sample_fmt", static_cast<AVSampleFormat>(input_.sampleFormat), 0) >= 0 &&
            av_opt_set_int(swr, "in_sample_rate", input_.sampleRate, 0) >= 0 &&
            av_opt_set_chlayout(swr, "in_chlayout", &inputLayout, 0) >= 0 &&
            av_opt_set_sample_fmt(swr, "out_sample_fmt", AV_SAMPLE_FMT_FLTP, 0) >= 0 &&
            av_opt_set_int(swr, "out_sample_rate", outputRate_, 0) >= 0 &&
            av_opt_set_chlayout(swr, "out_chlayout", &outputLayout, 0) >= 0 && swr_init(swr) >= 0;
    // Reached whether or not a setting above failed, so both layouts are released on either path.
    av_channel_layout_uninit(&inputLayout);
    av_channel_layout_uninit(&outputLayout);
  }
  if (!valid) {
    DebugPrint(1, log_, "Fail to initialize the resampling context\n");
    return false;
  }
  convertedCapacity_ = 2048;
  if (av_samples_alloc_array_and_samples(&converted_, &convertedLinesize_, kOutputChannels, convertedCapacity_,
                                         AV_SAMPLE_FMT_FLTP, 0) < 0) {
    DebugPrint(1, log_, "Could not allocate swr samples data\n");
    return false;
  }
  // One sample is enough to begin with, as av_audio_fifo_write enlarges the FIFO when needed.
  fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kOutputChannels, 1));
  if (!fifo_) {
    DebugPrint(1, log_, "Cannot allocate audio fifo");
    return false;
  }
  return true;
}

bool AudioInput::Add(const float* samples, uint64_t frames, std::optional<int64_t> ticks, const TimeOrigin& origin) {
  if (frames == 0) return true;
  const int64_t rate = input_.sampleRate;
  const int64_t capturedAt =
      ticks ? *ticks : sourceStart_ + ScaleTruncate(static_cast<int64_t>(untimedFrames_), origin.frequency, rate);
  // Counts timed chunks too, and before any trimming, so a later chunk without a time lands after
  // everything the source has delivered.
  untimedFrames_ += frames;
  // The chunk's first sample on the time line, at the input rate.
  int64_t position = av_rescale_rnd(TickDifference(capturedAt, origin.ticks), rate, origin.frequency,
                                    static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  // At 48000 Hz the tolerance is 96 frames and the largest gap 2880000.
  const int64_t tolerance = rate * kToleranceMs / 1000;
  const int64_t maxGap = rate * kMaxGapSeconds;

  if (!started_) {
    if (position < 0 && position > -maxGap) {
      // Captured before the origin: only what reaches past it stays.
      const uint64_t early = static_cast<uint64_t>(-position);
      // started_ stays false here, so the next chunk is tested against the origin again. With
      // position -480, a chunk of 1024 frames loses 480 and the other 544 start at 0.
      if (early >= frames) return true;
      samples += early * static_cast<uint64_t>(input_.channels);
      frames -= early;
      position = 0;
    } else if (position < 0 || position > maxGap) {
      // Times on another clock: the audio starts with the video.
      if (!jumpReported_) DebugPrint(1, log_, "Audio capture times are off the video's by %lld s\n",
                                     static_cast<long long>(position / rate));
      jumpReported_ = true;
      position = 0;
    }
    started_ = true;
    nextInput_ = position;
    // Input and output positions differ in rate: 441 at 44100 Hz becomes 480 at 48000 Hz.
    fifoStart_ = av_rescale_rnd(position, outputRate_, rate, AV_ROUND_NEAR_INF);
  } else {
    const int64_t distance = position - nextInput_;
    // nextInput_ is not moved to the new position, so the chunk follows the previous one directly.
    // Later chunks on the moved clock come through here again, and jumpReported_ keeps the message
    // to one.
    if (distance > maxGap || distance < -maxGap) {
      if (!jumpReported_) DebugPrint(1, log_, "Audio capture times jump by %lld s\n",
                                     static_cast<long long>(distance / rate));
      jumpReported_ = true;
    } else if (distance > tolerance) {
      // A hole: silence keeps what follows in its place.
      for (int64_t left = distance; left > 0;) {
        const int64_t piece = std::min(left, kSilencePiece);
        if (!Convert(nullptr, static_cast<uint64_t>(piece))) return false;
        left -= piece;
      }
      nextInput_ += distance;
    } else if (distance < -tolerance) {
      // Overlaps what is placed: the repeated part goes.
      const uint64_t overlap = static_cast<uint64_t>(-distance);
      // With nextInput_ at 48000 and a chunk of 1024 frames at 47520, the first 480 are skipped
      // and 544 are appended.
      if (overlap >= frames) return true;
      samples += overlap * static_cast<uint64_t>(input_.channels);
      frames -= overlap;
    }
  }
  if (!Convert(samples, frames)) return false;
  // Advances by the frames placed, not to the measured position, so jitter within the tolerance
  // never shifts the audio.
  nextInput_ += static_cast<int64_t>(frames);
  return true;
}

bool AudioInput::Flush() {
  if (!started_) return true;
  return Convert(nullptr, 0);
}

bool AudioInput::Convert(const float* samples, uint64_t frames) {
  // frames 0 with no samples: drain the resampler.
  const bool drain = !samples && frames == 0;
  if (!samples && !drain) {
    if (swr_inject_silence(resampler_.get(), static_cast<int>(frames)) < 0) {
      DebugPrint(1, log_, "Error while converting");
      return false;
    }
    // The injected silence is already inside the resampler, where swr_get_delay counts it; keeping
    // the count would add it twice.
    frames = 0;
  }
  // Upper bound of the output: 1024 frames from 44100 to 48000 Hz with no delay give 1114.6,
  // rounded up to 1115.
  const int64_t wanted =
      av_rescale_rnd(swr_get_delay(resampler_.get(), input_.sampleRate) + static_cast<int64_t>(frames), outputRate_,
                     input_.sampleRate, AV_ROUND_UP);
  if (wanted > convertedCapacity_) {
    // Only the samples are freed; the pointer array is kept and refilled. Doubling the size spares
    // a reallocation for each slightly larger chunk, and the INT_MAX / 2 test keeps the doubled
    // value within int.
    av_freep(&converted_[0]);
    if (wanted > INT_MAX / 2 || av_samples_alloc(converted_, &convertedLinesize_, kOutputChannels,
                                                 static_cast<int>(wanted * 2), AV_SAMPLE_FMT_FLTP, 1) < 0) {
      convertedCapacity_ = 0;
      DebugPrint(1, log_, "Fail to realloc swr samples");
      return false;
    }
    convertedCapacity_ = static_cast<int>(wanted * 2);
  }
  // Interleaved samples form a single plane, whatever the channel count.
  const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(samples)};
  const int converted = swr_convert(resampler_.get(), converted_, static_cast<int>(wanted),
                                    samples ? planes : nullptr, samples ? static_cast<int>(frames) : 0);
  if (converted < 0) {
    DebugPrint(1, log_, "Error while converting");
    return false;
  }
  if (converted > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted_), converted) < converted) {
    DebugPrint(1, log_, "Cannot not write data to fifo");
    return false;
  }
  return true;
}

int AudioInput::Buffered() const { return fifo_ ? av_audio_fifo_size(fifo_.get()) : 0; }

void AudioInput::DropBefore(int64_t position) {
  if (position <= fifoStart_) return;
  // With 500 samples from position 1000, a call for 1200 drops 200; a call for 2000 drops all 500
  // and leaves fifoStart_ at 1500.
  const int64_t drop = std::min<int64_t>(position - fifoStart_, Buffered());
  av_audio_fifo_drain(fifo_.get(), static_cast<int>(drop));
  // Past the buffered end, the samples still to come keep their own place
  // (and are dropped when they arrive, if they are still before it).
  fifoStart_ += drop;
}

int AudioInput::Read(float* const planes[2], int count) {
  void* into[2] = {planes[0], planes[1]};
  const int read = av_audio_fifo_read(fifo_.get(), into, std::min(count, Buffered()));
  // A negative result is an error code and must not move the position.
  if (read > 0) fifoStart_ += read;
  return read;
}

}  // namespace lumeno
