// One AAC stream of the output, fed by one source or, where the container
// carries one audio stream only (FLV), by two sources mixed (audio_mix.h).
// Each source's PCM is laid on the video's time line and resampled to
// 44100 Hz stereo (audio_input.h); the stream cuts the time line into
// encoder frames, sums the sources where there are two, encodes on its own
// thread and hands the packets to the muxer from a second thread.
//
// The sound ends with the picture: the video writer tells the stream how
// far the picture written so far reaches (PictureWritten), and the stream
// encodes no audio past it, so that audio captured after the last frame,
// or handed out ahead of its time, never reaches the output. Once the
// picture has ended, the track ends at the encoder frame boundary nearest
// the picture's end, cut there, or filled with silence up to there when its
// sources have delivered less. A picture that falls behind
// the clock by more than kPictureLagMs (a capture that delivers no frames
// for a while) holds the audio back by that much at most.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "output/audio_input.h"
#include "output/audio_mix.h"
#include "output/ffmpeg_ptr.h"
#include "output/mux_writer.h"
#include "output/output_stop.h"

namespace lumeno {

struct PcmChunk {
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
  size_t input = 0;              // which source
  std::optional<int64_t> ticks;  // the capture time of its first sample
};

class AudioStream {
 public:
  struct Config {
    OutputContextPtr output;
    AudioFormat inputFormat;  // the first source: interleaved 32-bit float
    uint32_t bitRate = 0;     // 0: 128000
    OutputStop* outputStopFlag = nullptr;
    FILE* logStream = nullptr;
  };

  static constexpr size_t kMaxInputs = 2;
  static constexpr int64_t kPictureLagMs = 1000;

  // Opens the encoder and the first source's resampler and adds the stream
  // to the output. Null on failure (the cause is printed).
  static std::unique_ptr<AudioStream> Create(Config config);

  ~AudioStream();  // stops and joins both threads
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // A further source, mixed with the others; its input index, or none when
  // it cannot be added. Before the threads start.
  std::optional<size_t> AddInput(const AudioFormat& format);
  size_t Inputs() const { return inputs_.size(); }
  void SetSourceStart(size_t input, int64_t ticks) { inputs_[input]->SetSourceStart(ticks); }

  // Before the threads start: where the time line begins, and the muxer.
  void SetOrigin(TimeOrigin origin) { origin_ = origin; }
  void SetWriter(std::shared_ptr<MuxWriter> writer) { writer_ = std::move(writer); }
  int StreamIndex() const;

  // After the output header: starts the encoder thread, then the writer.
  bool StartThreads();
  void JoinThreads();
  // No more PCM is accepted; what was accepted is encoded and written, then
  // both threads end (at once when the output has stopped).
  void RequestStop();

  // Copies the bytes of `input` captured from `ticks` (none: right after
  // its previous ones) into the queue. Returns the bytes queued, or 0 when
  // refused (stopping, output stopped, no data, or over 5 s of that source
  // queued while the encoder runs, which stops the whole output). Before
  // the encoder runs, the time line's start is not known yet, and the
  // oldest audio goes instead: it can only be earlier than the video.
  uint32_t PushPcm(size_t input, const void* data, uint32_t size, std::optional<int64_t> ticks);

  // The picture written so far ends at `end90k` on the time line (90 kHz
  // units from the origin); `last`: no more picture follows, and the track
  // ends there too. The end never moves back.
  void PictureWritten(int64_t end90k, bool last);

  // Nothing more to do for now: nothing queued, being encoded or waiting to
  // be written (audio waiting for the picture is placed, not queued), or the
  // output has stopped.
  bool Idle() const {
    return outputStopFlag_->Raised() || (pendingChunks_.load() == 0 && pendingPackets_.load() == 0);
  }

 private:
  explicit AudioStream(Config config);
  bool OpenEncoder();
  bool AddStream();
  void AudioEncodeLoop();
  void AudioWriteLoop();
  // The steps of AudioEncodeLoop: the next chunk from the queue, waited for
  // a while; the track's end once the input and the picture have ended; a
  // chunk laid on its source's time line; the check that a source's placed
  // audio is not too far ahead; and the end that the writer is told of.
  struct Taken {
    std::unique_ptr<PcmChunk> chunk;  // none when nothing came
    bool inputEnded = false;          // stopped, the picture ended, nothing queued
    bool drained = false;             // every chunk queued so far is placed
  };
  Taken TakeChunk();
  bool FinishTrack(AVFrame& frame);
  bool PlaceChunk(const PcmChunk& chunk);
  bool AheadOfPicture(size_t input) const;
  void EndEncoding(bool failed);
  enum class MixPass {
    kBacklog,  // chunks are still queued
    kDrained,  // no chunk came for a while: a late source may be passed over
    kFinal,    // the input and the picture have ended: the track is finished at the picture's end
  };
  // Encodes every whole frame the sources' samples allow. False ends the loop.
  bool Mix(MixPass pass, AVFrame& frame);
  // The first frame's position, once it can be chosen.
  bool ChooseMixStart(MixPass pass);
  // The picture (or, at the end, its end) lets the next frame be encoded.
  bool NextFrameAllowed(MixPass pass) const;
  // Drops what the sources placed before the next frame.
  void DropLateAudio();
  // Every source has samples up to `frameEnd`, or is passed over as silent.
  bool SourcesCover(MixPass pass, int64_t frameEnd);
  // One encoder frame of planar stereo for the next frame's samples.
  bool AllocateFrame(AVFrame& frame);
  // The sources' samples of the next frame, summed and limited where there
  // are two; silence where they have none.
  void FillFrame(AVFrame& frame);
  // The capture instant of `position` lies more than the mix's patience in
  // the past.
  bool Overdue(int64_t position) const;
  // The source has delivered nothing for the mix's patience.
  bool Silent(size_t input);
  // Where the track may reach before the picture has ended: the picture's
  // end, or the clock less kPictureLagMs where that is further.
  int64_t Released() const;
  bool EncodeFrame(AVFrame& frame, int samples);
  // The encoder's delayed frames, at the end.
  void FlushEncoder();
  void ReceivePackets();

  OutputStop* outputStopFlag_;
  OutputContextPtr output_;
  AVStream* stream_ = nullptr;
  CodecContextPtr codecContext_;
  uint32_t bitRate_;
  FILE* logStream_;
  std::vector<std::unique_ptr<AudioInput>> inputs_;  // fixed once the threads run
  TimeOrigin origin_;
  std::shared_ptr<MuxWriter> writer_;
  Limiter limiter_;
  std::vector<float> scratch_;  // one frame of planar stereo, for the mix

  std::atomic<bool> started_{false};  // the encoder thread runs: the time line's start is known
  std::atomic<bool> stopped_{false};
  std::mutex pcmLock_;
  std::condition_variable pcmQueued_;  // with pcmLock_: a chunk was queued, or the stop
  std::mutex packetLock_;
  std::condition_variable packetQueued_;  // with packetLock_: a packet was queued, or the encoder ended
  bool encoderEnded_ = false;             // guarded by packetLock_
  std::deque<std::unique_ptr<PcmChunk>> pcmQueue_;  // guarded by pcmLock_
  bool pictureMoved_ = false;                       // guarded by pcmLock_: PictureWritten since the last look
  bool pictureEnded_ = false;                       // guarded by pcmLock_: the picture's end is final
  std::atomic<int64_t> pictureEnd_{0};              // output samples on the time line; written under pcmLock_
  std::vector<uint64_t> queuedBytes_;               // guarded by pcmLock_, per source
  std::vector<int64_t> lastDelivery_;               // guarded by pcmLock_: when each source last gave PCM
  std::deque<PacketPtr> packetQueue_;               // guarded by packetLock_
  std::atomic<uint64_t> pendingChunks_{0};   // queued or being encoded
  std::atomic<uint64_t> pendingPackets_{0};  // queued or being written
  std::thread encoderThread_;
  std::thread writerThread_;

  bool mixStarted_ = false;
  int64_t mixPosition_ = 0;  // the next frame's first sample on the time line
};

}  // namespace lumeno
