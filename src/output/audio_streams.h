// The output's audio sources and the AAC streams they feed: each source an
// AAC stream of its own, or, where the container carries one audio stream
// (FLV), mixed into the first source's. Sources are numbered in the order
// added; the list is fixed once the output has started.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/status.h"
#include "output/audio_stream.h"
#include "output/ffmpeg_ptr.h"
#include "output/mux_writer.h"
#include "output/output_stop.h"
#include "sdk/vexo_sdk.h"

namespace lumeno {

class AudioStreams {
 public:
  // Where a new stream goes, and what it tells of its failures.
  struct Target {
    OutputContextPtr output;
    bool oneStream = false;  // the container carries one audio stream: the sources are mixed
    OutputStop* outputStopFlag = nullptr;
    FILE* logStream = nullptr;
  };

  AudioStreams() = default;
  AudioStreams(const AudioStreams&) = delete;
  AudioStreams& operator=(const AudioStreams&) = delete;

  // Adds `capture` (an SDK audio capture) as a source; `index` receives its
  // index. 0, -17.
  [[nodiscard]] Status Add(VexoObject* capture, uint32_t bitRate, const Target& target, uint64_t* index);
  // Queues an SDK audio packet's PCM for the source at `index`. 0, -45, -16,
  // -104 (refused because the output has stopped), -17.
  [[nodiscard]] Status Push(VexoObject* packet, uint64_t index, const OutputStop& outputStopFlag);

  // Before the streams' threads start: where the time line begins, and the
  // muxer. A stream whose threads do not start raises the stop flag.
  void Start(TimeOrigin origin, const std::shared_ptr<MuxWriter>& writer, OutputStop& outputStopFlag);
  void RequestStop();
  void JoinThreads();
  void PictureWritten(int64_t end90k, bool last);

  // The stream of the source at `index` has encoded and written everything
  // queued so far.
  bool Idle(uint64_t index) const;

 private:
  // The sources in the order added: the stream each feeds, and which of its
  // inputs it is.
  struct Source {
    AudioStream* stream = nullptr;
    size_t input = 0;
  };

  std::vector<std::unique_ptr<AudioStream>> streams_;
  std::vector<Source> sources_;
};

}  // namespace lumeno
