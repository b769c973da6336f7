// Where an audio capture's sound comes from: the test tone (tone_source.h)
// or a PulseAudio source (pulse_audio.h). The capture itself
// (audio_capture.h) keeps the running state, the scripted failures of the
// test controls, the attributes and the statistics, the same for every
// source; a source only records.
//
// Every source records interleaved float stereo at 48 kHz (tone.h's
// format), timed on the steady clock in nanoseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace softvexo {

// What one read hands out: the audio recorded since the previous read.
struct AudioChunk {
  std::vector<float> samples;  // interleaved stereo
  int64_t firstSampleNs = 0;   // the capture instant of its first sample
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // Begins a new recording; *startNs is the instant of its first sample.
  // Called only while stopped.
  [[nodiscard]] virtual int32_t Start(int64_t* startNs) = 0;
  // Ends the recording; what was captured up to now stays readable. Called
  // only while running.
  virtual void Stop() = 0;
  // The audio recorded since the previous read (VEXO_STATUS_OK). While
  // running and nothing is there, waits until `deadline`, then
  // VEXO_STATUS_NO_PACKET. After Stop, what is left, then NO_PACKET. A
  // source that lost its device answers a failure status once its audio is
  // read. Called only after the first Start, possibly during a Stop.
  [[nodiscard]] virtual int32_t Read(std::chrono::steady_clock::time_point deadline, AudioChunk* chunk) = 0;
};

}  // namespace softvexo
