// The state of one FFrtmp output. Shared by the output's sources only.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/access_unit_queue.h"
#include "output/audio_stream.h"
#include "output/ffmpeg_log.h"
#include "output/ffmpeg_ptr.h"
#include "output/io_interrupt.h"
#include "output/mux_writer.h"
#include "output/ffrtmp.h"
#include "output/output_stop.h"
#include "output/recording_cut.h"

namespace lumeno {

inline constexpr uint64_t kInitialBufferCapacity = 524288;
inline constexpr uint64_t kMaxFrameBytes = 31457280;  // 30 MiB
inline constexpr int kProbeBufferBytes = 4096;

struct FFrtmp::State {
  // `bufferCapacity` 0: no buffer, as before initialisation.
  State(const RunContext* run, uint64_t bufferCapacity) : ioInterrupt(run), queue(bufferCapacity) {}

  // First: the output context's I/O may still ask it while the members
  // below it are destroyed.
  IoInterrupt ioInterrupt;
  // The URL's secrets, masked in FFmpeg's log lines for as long as anything
  // below (the output context's I/O above all) may print them.
  LogSecrets logSecrets;
  FILE* logStream = nullptr;
  std::string maskedUrl;  // the URL as messages may show it

  // The encode thread, the demuxer and the video writer meet here.
  // It also owns the output's stop flag (StopFlag()): raising it must wake
  // the queue's waiters.
  AccessUnitQueue queue;
  std::atomic<bool> outputReady{false};

  OutputContextPtr outputContext;
  bool needsFile = false;          // the muxer writes through an I/O context we open
  bool flv = false;  // one audio stream at most, and no packet earlier than the first
  // A recording written to a local file: its path (UTF-8) and container,
  // for the cut back to its last complete fragment or tag after a failed
  // write. The path is empty otherwise.
  LocalRecording recording;
  int64_t frameInterval90k = 0;    // the fixed capture rate's, 0 if none
  std::shared_ptr<MuxWriter> writer;  // once the header is written

  AVFormatContext* probeContext = nullptr;
  AVIOContext* probeIo = nullptr;  // ours: avformat frees a failed context, not its custom I/O
  AVStream* inputVideoStream = nullptr;
  AVStream* videoStream = nullptr;

  std::thread outputThread;
  // Written by the output thread, read after it is joined: the header, every
  // packet, the trailer, the flush and the close went out.
  bool finished = false;
  bool released = false;  // FFStopStreaming has run
  int32_t stopResult = 0;  // what FFStopStreaming returned

  // Declared last: destroyed first, while the locks they point at exist.
  std::vector<std::unique_ptr<AudioStream>> audioStreams;
  // The sources in the order added: the stream each feeds, and which of its
  // inputs it is.
  struct AudioSource {
    AudioStream* stream = nullptr;
    size_t input = 0;
  };
  std::vector<AudioSource> audioInputs;
};

}  // namespace lumeno
