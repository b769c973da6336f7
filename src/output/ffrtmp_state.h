// The state of one FFrtmp output. Shared by the output's sources only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/audio_stream.h"
#include "output/ffmpeg_ptr.h"
#include "output/io_interrupt.h"
#include "output/ffrtmp.h"
#include "output/output_stop.h"

namespace lumeno {

inline constexpr uint64_t kInitialBufferCapacity = 524288;
inline constexpr uint64_t kMaxFrameBytes = 31457280;  // 30 MiB
inline constexpr int kProbeBufferBytes = 4096;

// Bytes handed over and not yet read by the demuxer.
// Invariant: readPosition + available <= capacity.
struct BitstreamBuffer {
  std::unique_ptr<uint8_t[]> data;
  uint64_t readPosition = 0;
  uint64_t available = 0;
  uint64_t capacity = 0;
};

// One frame's timestamps in performance-counter ticks.
struct TimestampPair {
  int64_t dtsTicks = 0;
  int64_t ptsTicks = 0;
};

struct FFrtmp::State {
  explicit State(const RunContext* run) : ioInterrupt(run) {}

  // First: the output context's I/O may still ask it while the members
  // below it are destroyed.
  IoInterrupt ioInterrupt;
  FILE* logStream = nullptr;
  std::string maskedUrl;  // the URL as messages may show it

  // Producer (encode thread) and reader (demuxer) meet here.
  std::mutex bufferLock;
  std::condition_variable bufferChanged;
  std::unique_ptr<BitstreamBuffer> bitstreamBuffer;  // guarded by bufferLock
  std::deque<TimestampPair> timestampQueue;          // guarded by bufferLock
  bool inputEnded = false;                           // guarded by bufferLock
  bool producerWaiting = false;                      // guarded by bufferLock
  bool readerWaiting = false;                        // guarded by bufferLock
  bool writerWaiting = false;                        // guarded by bufferLock
  // The buffer ends with the start of an access-unit delimiter that the
  // next frame is expected to begin with (see FFputBsData).
  bool accessUnitEndMarked = false;                  // guarded by bufferLock
  bool firstFrameSeen = false;                       // guarded by bufferLock
  int64_t firstPtsTicks = 0;                         // guarded by bufferLock: the first frame's PTS

  OutputStop outputStopped{bufferLock, bufferChanged};
  std::atomic<bool> outputReady{false};

  std::shared_ptr<std::mutex> writeLock;  // around every write into outputContext
  OutputContextPtr outputContext;
  bool needsFile = false;  // the muxer writes through an I/O context we open

  AVFormatContext* probeContext = nullptr;
  AVIOContext* probeIo = nullptr;  // ours: avformat frees a failed context, not its custom I/O
  AVStream* inputVideoStream = nullptr;
  AVStream* videoStream = nullptr;

  std::thread outputThread;
  bool released = false;  // FFStopStreaming has run

  // Declared last: destroyed first, while the locks they point at exist.
  std::vector<std::unique_ptr<AudioStream>> audioStreams;
};

}  // namespace lumeno
