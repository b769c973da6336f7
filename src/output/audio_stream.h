// One AAC stream of the output: takes the captured PCM, resamples it to
// 44100 Hz stereo, cuts it into encoder frames through a FIFO, encodes it
// on its own thread and writes the packets from a second thread, under the
// output's write lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "output/ffmpeg_ptr.h"
#include "output/output_stop.h"

namespace lumeno {

// One side of the resampler.
struct AudioFormat {
  int32_t sampleFormat = 0;  // AVSampleFormat
  int64_t sampleRate = 0;
  int64_t channels = 0;
};

struct PcmChunk {
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
};

class AudioStream {
 public:
  struct Config {
    OutputContextPtr output;
    std::shared_ptr<std::mutex> writeLock;
    AudioFormat inputFormat;  // interleaved 32-bit float
    uint32_t bitRate = 0;     // 0: 128000
    OutputStop* outputStopFlag = nullptr;
    FILE* logStream = nullptr;
  };

  // Opens the encoder and the resampler and adds the stream to the output.
  // Null on failure (the cause is printed).
  static std::unique_ptr<AudioStream> Create(Config config);

  ~AudioStream();  // stops and joins both threads
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // After the output header: starts the encoder thread, then the writer.
  bool StartThreads();
  void JoinThreads();
  // No more PCM is accepted; what was accepted is encoded and written, then
  // both threads end (at once when the output has stopped).
  void RequestStop();

  void SetSourceStartTicks(int64_t ticks) { sourceStartTicks = ticks; }
  // The first video frame's presentation time. The capture starts with that
  // frame, so the audio's time line starts there too, rather than at 0: the
  // video keeps the encoder's own time line. Set before the threads start.
  void SetVideoStart(int64_t ticks, int64_t frequency) {
    videoStartTicks = ticks;
    videoStartFrequency = frequency;
  }
  // The capture's start; the audio time line is shifted by the distance
  // between the source's start and this, to the millisecond.
  void Start(int64_t startTicks, int64_t frequency);

  // Copies the bytes into the queue. Returns the bytes queued, or 0 when
  // refused (stopping, output stopped, no data, or over 5 s queued, which
  // stops the whole output).
  uint32_t PushPcm(const void* data, uint32_t size);

  // Nothing queued, being encoded or waiting to be written.
  bool Idle() const { return pendingChunks.load() == 0 && pendingPackets.load() == 0; }

 private:
  explicit AudioStream(Config config);
  bool OpenEncoder();
  bool AddStream();
  void AudioEncodeLoop();
  void AudioWriteLoop();
  // One chunk through resampler, FIFO and encoder; false ends the loop.
  bool EncodeChunk(const PcmChunk& chunk, AVFrame& input, AVFrame& output, AVAudioFifo& fifo);
  // `samples` from the FIFO as one frame into the encoder.
  bool EncodeFrame(AVFrame& output, AVAudioFifo& fifo, int samples);
  // At the stop: the FIFO's rest and the encoder's delayed frames.
  void FlushEncoder(AVFrame& output, AVAudioFifo& fifo);
  void ReceivePackets();

  OutputStop* outputStopFlag;
  OutputContextPtr output;
  AVStream* stream = nullptr;
  CodecContextPtr codecContext;
  uint32_t bitRate;
  ResamplerPtr resampler;
  AudioFormat inputFormat;
  AudioFormat outputFormat;
  uint8_t** convertedSamples = nullptr;
  int32_t convertedCapacity = 2048;
  int32_t convertedLinesize = 0;
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  std::mutex pcmLock;
  std::mutex packetLock;
  std::condition_variable packetQueued;  // with packetLock: a packet was queued, or the encoder ended
  bool encoderEnded = false;             // guarded by packetLock
  std::shared_ptr<std::mutex> writeLock;
  std::atomic<int64_t> sourceStartTicks{0};
  std::atomic<int64_t> captureStartTicks{0};
  std::atomic<int64_t> startOffsetMs{0};
  FILE* logStream;
  uint64_t bytesPerSecond = 0;  // of inputFormat; never 0 once created
  std::atomic<uint64_t> queuedBytes{0};
  std::deque<std::unique_ptr<PcmChunk>> pcmQueue;  // guarded by pcmLock
  std::deque<PacketPtr> packetQueue;               // guarded by packetLock
  std::atomic<uint64_t> pendingChunks{0};   // queued or being encoded
  std::atomic<uint64_t> pendingPackets{0};  // queued or being written
  std::thread encoderThread;
  std::thread writerThread;
  int64_t nextPts = 0;
  int64_t ptsOffset = 0;
  bool ptsOffsetSet = false;
  int64_t videoStartTicks = 0;
  int64_t videoStartFrequency = 0;  // 0: no video start given
};

}  // namespace lumeno
