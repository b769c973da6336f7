// One output with fake audio captures as its sources, for the tests of the
// AAC streams: opened on a URL, one stream per source, fed packet by packet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output/fake_audio_capture.h"
#include "output/ffrtmp.h"

namespace lumeno::test {

FakeAudioSource Source(uint64_t rate, uint64_t channels);

// The captures outlive the output.
class AudioRun {
 public:
  AudioRun(FILE* log, std::vector<FakeAudioSource> sources);
  ~AudioRun();
  AudioRun(const AudioRun&) = delete;
  AudioRun& operator=(const AudioRun&) = delete;

  FFrtmp& Output() { return *output_; }
  FakeAudioCapture& Capture(size_t i) { return *captures_[i]; }
  const std::vector<uint64_t>& Indexes() const { return indexes_; }

  // Opens `url` and adds one stream per source.
  bool Open(const std::string& url);

  // Starts the output, hands over `ms` of
  // video (30 frames a second from `captureStart` on) and of every source's
  // audio in 10 ms packets, waits until the audio has been encoded and
  // written (unless `stopAtOnce`), and stops.
  void Stream(int ms, int64_t captureStart, bool stopAtOnce = false);

  // One 10 ms packet of source `i` into its stream.
  int32_t PutAudio(size_t i);
  // Until every stream has encoded and written what it took.
  bool WaitIdle();

 private:
  FILE* log_;
  std::vector<std::unique_ptr<FakeAudioCapture>> captures_;
  std::unique_ptr<FFrtmp> output_;
  std::vector<uint64_t> indexes_;
};

}  // namespace lumeno::test
