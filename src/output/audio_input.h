// One audio source of an AAC stream: lays its PCM on the output's time line
// and resamples it to the encoder's rate and layout (planar float stereo).
//
// The time line is the video's: position 0 is the first video frame's
// capture instant (the origin), and each chunk of PCM sits where its own
// capture instant puts it: the SDK packet's presentation time, or, for a
// packet without one, the source's start plus the samples before it over
// the rate. So:
// - audio captured before the origin is dropped;
// - a hole in the source's times is filled with silence, so that what
//   follows keeps its place (up to kMaxGapSeconds; a longer jump is taken
//   for a clock that moved, and the audio goes on without a gap);
// - audio that overlaps what was already placed is trimmed;
// - differences up to kToleranceMs are taken for jitter of the times and
//   ignored, so that steady audio is never cut or padded.
// The resampled samples wait in a FIFO whose first sample has a known
// position on the time line, at the output rate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "output/ffmpeg_ptr.h"

namespace lumeno {

// One side of a resampler.
struct AudioFormat {
  int32_t sampleFormat = 0;  // AVSampleFormat
  int64_t sampleRate = 0;
  int64_t channels = 0;
};

// Where the time line starts, in performance-counter ticks.
struct TimeOrigin {
  int64_t ticks = 0;
  int64_t frequency = 0;  // ticks per second, > 0
};

class AudioInput {
 public:
  static constexpr int64_t kToleranceMs = 2;
  static constexpr int64_t kMaxGapSeconds = 60;

  // Interleaved 32-bit float `input` resampled to planar float stereo at
  // `outputRate`. Null when the format cannot be resampled ("Fail to
  // initialize the resampling context" is printed to `log`).
  static std::unique_ptr<AudioInput> Create(const AudioFormat& input, int outputRate, FILE* log);
  ~AudioInput();
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  const AudioFormat& Format() const { return input_; }
  uint64_t BytesPerFrame() const { return 4u * static_cast<uint64_t>(input_.channels); }

  // The source's start in ticks: the time of its first untimed sample.
  void SetSourceStart(int64_t ticks) { sourceStart_ = ticks; }

  // Places `frames` sample frames captured from `ticks` (none: right after
  // the source's previous samples) on the time line. False when resampling
  // or buffering fails (the cause is printed).
  bool Add(const float* samples, uint64_t frames, std::optional<int64_t> ticks, const TimeOrigin& origin);
  // The resampler's last samples, at the end of the input.
  bool Flush();

  // Nothing placed yet: Start() has no meaning.
  bool Started() const { return started_; }
  // The time line position (output samples) of the FIFO's first sample, and
  // the position after its last.
  int64_t Start() const { return fifoStart_; }
  int64_t End() const { return fifoStart_ + Buffered(); }
  int Buffered() const;

  // Drops the samples before `position`.
  void DropBefore(int64_t position);
  // Reads up to `count` samples from the start into the two planes.
  int Read(float* const planes[2], int count);

 private:
  AudioInput(const AudioFormat& input, int outputRate, FILE* log);
  bool Open();
  // Resamples `frames` (null: silence) into the FIFO.
  bool Convert(const float* samples, uint64_t frames);

  AudioFormat input_;
  int outputRate_;
  FILE* log_;
  ResamplerPtr resampler_;
  AudioFifoPtr fifo_;
  uint8_t** converted_ = nullptr;  // planar float stereo
  int convertedCapacity_ = 0;
  int convertedLinesize_ = 0;

  int64_t sourceStart_ = 0;
  uint64_t untimedFrames_ = 0;  // frames of the source so far, for packets without a time
  bool started_ = false;
  int64_t nextInput_ = 0;       // input-rate position after the last placed sample
  int64_t fifoStart_ = 0;       // output-rate position of the FIFO's first sample
  bool jumpReported_ = false;
};

}  // namespace lumeno
