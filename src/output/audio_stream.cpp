#include "output/audio_stream.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include "base/debug_print.h"
#include "platform/clock.h"

namespace lumeno {

namespace {

#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 26, 100)
constexpr int kAacLowProfile = AV_PROFILE_AAC_LOW;
#else
constexpr int kAacLowProfile = FF_PROFILE_AAC_LOW;
#endif

constexpr int kOutputSampleRate = 44100;
constexpr int kOutputChannels = 2;
constexpr uint32_t kDefaultBitRate = 128000;
constexpr uint64_t kMaxQueuedMs = 5000;
// The threads wait for work, and see the output's stop flag (which others
// raise without waking them) within this time.
constexpr auto kStopCheck = std::chrono::milliseconds(10);
// A source that has nothing for a stretch of the time line is taken as
// silent there once that stretch is this far in the past, it has delivered
// nothing for as long, and every chunk delivered is placed: a source that
// delivers nothing (a loopback device while nothing plays) holds neither
// the other source nor the muxer back, and its track goes on in silence.
// Its audio that comes later than that for the stretch is dropped.
constexpr int64_t kMixLagMs = 250;

uint64_t BytesPerSecond(const AudioFormat& format) {
  return static_cast<uint64_t>(format.channels) * static_cast<uint64_t>(format.sampleRate) * 4u;
}

}  // namespace

AudioStream::AudioStream(Config config)
    : outputStopFlag_(config.outputStopFlag),
      output_(std::move(config.output)),
      bitRate_(config.bitRate != 0 ? config.bitRate : kDefaultBitRate),
      logStream_(config.logStream),
      limiter_(kOutputSampleRate) {}

std::unique_ptr<AudioStream> AudioStream::Create(Config config) {
  const AudioFormat first = config.inputFormat;
  std::unique_ptr<AudioStream> audio(new (std::nothrow) AudioStream(std::move(config)));
  if (!audio || !audio->outputStopFlag_ || !audio->output_) return nullptr;
  if (!audio->OpenEncoder() || !audio->AddInput(first) || !audio->AddStream()) return nullptr;
  return audio;
}

AudioStream::~AudioStream() {
  RequestStop();
  JoinThreads();
}

bool AudioStream::OpenEncoder() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) {
    DebugPrint(1, logStream_, "Could not find audio encoder %s", avcodec_get_name(AV_CODEC_ID_AAC));
    return false;
  }
  codecContext_.reset(avcodec_alloc_context3(codec));
  if (!codecContext_) {
    DebugPrint(1, logStream_, "Can not alloc avcodec context\n");
    return false;
  }
  AVCodecContext& context = *codecContext_;
  av_channel_layout_uninit(&context.ch_layout);
  av_channel_layout_default(&context.ch_layout, kOutputChannels);
  context.sample_rate = kOutputSampleRate;
  // The sources are resampled to planar float, which FFmpeg's AAC encoder
  // takes; an encoder that does not fails to open.
  context.sample_fmt = AV_SAMPLE_FMT_FLTP;
  context.profile = kAacLowProfile;
  context.bit_rate = bitRate_;
  context.time_base = AVRational{1, kOutputSampleRate};  // PTS count samples
  context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(&context, codec, nullptr);
  if (opened < 0) {
    DebugPrint(1, logStream_, "Cannot open output audio codec, %s", ErrorText(opened, 128).c_str());
    return false;
  }
  try {
    scratch_.resize(static_cast<size_t>(std::max(context.frame_size, 1)) * kOutputChannels);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::optional<size_t> AudioStream::AddInput(const AudioFormat& format) {
  if (inputs_.size() >= kMaxInputs || encoderThread_.joinable()) return std::nullopt;
  std::unique_ptr<AudioInput> input = AudioInput::Create(format, kOutputSampleRate, logStream_);
  if (!input || BytesPerSecond(format) == 0) return std::nullopt;
  try {
    inputs_.push_back(std::move(input));
    queuedBytes_.push_back(0);
    lastDelivery_.push_back(0);
  } catch (const std::bad_alloc&) {
    if (inputs_.size() > queuedBytes_.size()) inputs_.pop_back();
    return std::nullopt;
  }
  return inputs_.size() - 1;
}

bool AudioStream::AddStream() {
  stream_ = avformat_new_stream(output_.get(), nullptr);
  if (!stream_) {
    DebugPrint(1, logStream_, "Cannot add audio stream\n");
    return false;
  }
  if (avcodec_parameters_from_context(stream_->codecpar, codecContext_.get()) < 0) {
    DebugPrint(1, logStream_, "Failed to copy audio codec parameters\n");
    return false;
  }
  return true;
}

int AudioStream::StreamIndex() const { return stream_ ? stream_->index : -1; }

void AudioStream::RequestStop() {
  {
    // Under the queue's lock: a chunk is either queued before the stop (and
    // encoded) or refused, never accepted and then dropped.
    std::lock_guard<std::mutex> guard(pcmLock_);
    stopped_ = true;
  }
  pcmQueued_.notify_all();
}

bool AudioStream::StartThreads() {
  if (!writer_ || origin_.frequency <= 0) return false;
  {
    // A source that never delivers counts as silent from the start.
    std::lock_guard<std::mutex> guard(pcmLock_);
    std::fill(lastDelivery_.begin(), lastDelivery_.end(), platform::PerformanceCounter());
  }
  started_ = true;
  try {
    // No exception may end a thread: a failure there stops the output.
    encoderThread_ = std::thread([this] {
      try {
        AudioEncodeLoop();
      } catch (const std::exception&) {
        outputStopFlag_->Raise();
      }
    });
    writerThread_ = std::thread([this] {
      try {
        AudioWriteLoop();
      } catch (const std::exception&) {
        outputStopFlag_->Raise();
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void AudioStream::JoinThreads() {
  for (std::thread* thread : {&encoderThread_, &writerThread_}) {
    if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
  }
}

uint32_t AudioStream::PushPcm(size_t input, const void* data, uint32_t size, std::optional<int64_t> ticks) {
  if (outputStopFlag_->Raised() || stopped_ || !data || size == 0 || input >= inputs_.size())
    return 0;  // refused early, without a copy
  std::unique_ptr<PcmChunk> chunk(new (std::nothrow) PcmChunk);
  if (!chunk) return 0;
  chunk->data.reset(new (std::nothrow) uint8_t[size]);
  if (!chunk->data) return 0;
  std::memcpy(chunk->data.get(), data, size);
  chunk->size = size;
  chunk->input = input;
  chunk->ticks = ticks;

  const uint64_t bytesPerSecond = BytesPerSecond(inputs_[input]->Format());
  std::unique_lock<std::mutex> lock(pcmLock_);
  if (stopped_) return 0;
  uint64_t& queued = queuedBytes_[input];
  if (queued * 1000u / bytesPerSecond > kMaxQueuedMs) {
    if (started_) {
      lock.unlock();
      outputStopFlag_->Raise();
      return 0;
    }
    // Not started: the oldest of this source's audio makes room.
    for (auto it = pcmQueue_.begin(); it != pcmQueue_.end() && queued * 1000u / bytesPerSecond > kMaxQueuedMs;) {
      if ((*it)->input != input) {
        ++it;
        continue;
      }
      queued -= (*it)->size;
      --pendingChunks_;
      it = pcmQueue_.erase(it);
    }
  }
  queued += size;
  lastDelivery_[input] = platform::PerformanceCounter();
  ++pendingChunks_;
  pcmQueue_.push_back(std::move(chunk));
  lock.unlock();
  pcmQueued_.notify_one();
  return size;
}

void AudioStream::AudioEncodeLoop() {
  FramePtr frame(av_frame_alloc());
  if (!frame) DebugPrint(1, logStream_, "Cannot allocate audio frame");
  // Audio that was accepted and is not encoded: the stream is incomplete,
  // also when it happens after the stop.
  bool failed = !frame;

  while (frame && !outputStopFlag_->Raised()) {
    Taken taken = TakeChunk();
    if (taken.inputEnded) {
      failed = !FinishTrack(*frame);
      break;
    }
    const std::unique_ptr<PcmChunk>& chunk = taken.chunk;
    const bool placed = !chunk || PlaceChunk(*chunk);
    // A source may be passed over only after a wait in which no chunk came
    // at all: the feed hands over the sources one after the other, and the
    // other's chunk for the same stretch may be a moment behind.
    const bool mixed = placed && Mix(!chunk && taken.drained ? MixPass::kDrained : MixPass::kBacklog, *frame);
    if (chunk) --pendingChunks_;
    if (!mixed) {
      failed = true;
      break;
    }
    if (chunk && AheadOfPicture(chunk->input)) {
      outputStopFlag_->Raise();
      break;
    }
  }
  EndEncoding(failed);
}

AudioStream::Taken AudioStream::TakeChunk() {
  Taken taken;
  std::unique_lock<std::mutex> lock(pcmLock_);
  // The stop ends the input only once the picture has ended: the track's
  // end is not known before.
  pcmQueued_.wait_for(lock, kStopCheck,
                      [&] { return !pcmQueue_.empty() || (stopped_ && pictureEnded_) || pictureMoved_; });
  pictureMoved_ = false;
  if (!pcmQueue_.empty()) {
    taken.chunk = std::move(pcmQueue_.front());
    pcmQueue_.pop_front();
    queuedBytes_[taken.chunk->input] -= taken.chunk->size;
  }
  taken.inputEnded = stopped_ && pictureEnded_ && !taken.chunk;
  taken.drained = pcmQueue_.empty();
  return taken;
}

bool AudioStream::FinishTrack(AVFrame& frame) {
  // Stopped with the queue empty and the picture ended: every accepted
  // byte is placed. The resamplers give up the rest, the track is cut
  // or filled up to the picture's end, and the encoder gives up its
  // delayed frames.
  bool flushed = true;
  for (auto& input : inputs_) flushed = flushed && input->Flush();
  if (!flushed || !Mix(MixPass::kFinal, frame)) return false;
  FlushEncoder();
  return true;
}

bool AudioStream::PlaceChunk(const PcmChunk& chunk) {
  AudioInput& input = *inputs_[chunk.input];
  const uint64_t frames = chunk.size / input.BytesPerFrame();
  return input.Add(reinterpret_cast<const float*>(chunk.data.get()), frames, chunk.ticks, origin_);
}

bool AudioStream::AheadOfPicture(size_t input) const {
  // Audio waiting for the picture is held like queued audio: over 5 s of
  // a source (handed out far ahead of its time) stops the output.
  if (inputs_[input]->Buffered() <= kOutputSampleRate * static_cast<int64_t>(kMaxQueuedMs) / 1000) return false;
  DebugPrint(1, logStream_, "Audio source %llu runs more than %llu ms ahead of the picture\n",
             static_cast<unsigned long long>(input), static_cast<unsigned long long>(kMaxQueuedMs));
  return true;
}

void AudioStream::EndEncoding(bool failed) {
  {
    std::lock_guard<std::mutex> guard(packetLock_);
    encoderEnded_ = true;
  }
  packetQueued_.notify_all();
  // An encoder that fails, or ends for any reason but its own stop, stops
  // the output.
  if (failed || !stopped_) outputStopFlag_->Raise();
}

bool AudioStream::Overdue(int64_t position) const {
  const int64_t due = origin_.ticks + av_rescale(position, origin_.frequency, kOutputSampleRate) +
                      av_rescale(kMixLagMs, origin_.frequency, 1000);
  return platform::PerformanceCounter() - due >= 0;
}

bool AudioStream::Silent(size_t input) {
  std::lock_guard<std::mutex> guard(pcmLock_);
  return platform::PerformanceCounter() - lastDelivery_[input] >= av_rescale(kMixLagMs, origin_.frequency, 1000);
}

void AudioStream::PictureWritten(int64_t end90k, bool last) {
  const int64_t end = av_rescale(end90k, kOutputSampleRate, 90000);
  {
    std::lock_guard<std::mutex> guard(pcmLock_);
    if (end > pictureEnd_.load()) pictureEnd_ = end;
    pictureMoved_ = true;
    if (last) pictureEnded_ = true;
  }
  pcmQueued_.notify_all();
}

int64_t AudioStream::Released() const {
  const int64_t clock = av_rescale(platform::PerformanceCounter() - origin_.ticks, kOutputSampleRate, origin_.frequency) -
                        kOutputSampleRate * kPictureLagMs / 1000;
  return std::max(pictureEnd_.load(), clock);
}

bool AudioStream::ChooseMixStart(MixPass pass) {
  // The earliest placed source starts the track; while another has placed
  // nothing yet, wait for it a while, as its audio may begin earlier.
  int64_t start = INT64_MAX;
  bool all = true;
  for (const auto& input : inputs_) {
    if (!input->Started()) {
      all = false;
      continue;
    }
    start = std::min(start, input->Start());
  }
  if (start == INT64_MAX) {
    // Nothing placed at all: once every source has been silent past the
    // patience, the track starts with the picture, in silence, so that the
    // muxer need not wait for it (an MP4's header needs every track).
    // At the end the silence spans the picture.
    if (pass != MixPass::kFinal) {
      if (pass != MixPass::kDrained || !Overdue(0)) return false;
      for (size_t i = 0; i < inputs_.size(); ++i)
        if (!Silent(i)) return false;
    }
    start = 0;
  } else if (!all && pass != MixPass::kFinal) {
    if (pass != MixPass::kDrained || !Overdue(start)) return false;
    for (size_t i = 0; i < inputs_.size(); ++i)
      if (!inputs_[i]->Started() && !Silent(i)) return false;
  }
  mixPosition_ = start;
  mixStarted_ = true;
  return true;
}

bool AudioStream::Mix(MixPass pass, AVFrame& frame) {
  const int frameSize = codecContext_->frame_size;
  for (;;) {
    if (!mixStarted_ && !ChooseMixStart(pass)) return true;
    if (!NextFrameAllowed(pass)) return true;
    DropLateAudio();
    if (pass != MixPass::kFinal && !SourcesCover(pass, mixPosition_ + frameSize)) return true;
    if (!AllocateFrame(frame)) return false;
    FillFrame(frame);
    frame.pts = mixPosition_;
    mixPosition_ += frameSize;
    if (!EncodeFrame(frame, frameSize)) return false;
  }
}

bool AudioStream::NextFrameAllowed(MixPass pass) const {
  const int frameSize = codecContext_->frame_size;
  // Before the end no frame passes what the picture allows. At the end the
  // track goes on in whole frames, in silence where the sources have
  // nothing, up to the frame boundary nearest the picture's end: within
  // half a frame of it, also in the packet times of a container that
  // keeps whole milliseconds and no short last frame (FLV).
  if (pass == MixPass::kFinal) return pictureEnd_.load() - mixPosition_ >= frameSize / 2;
  return mixPosition_ + frameSize <= Released();
}

void AudioStream::DropLateAudio() {
  for (auto& input : inputs_) {
    if (input->Started()) input->DropBefore(mixPosition_);  // late audio: its place is taken
  }
}

bool AudioStream::SourcesCover(MixPass pass, int64_t frameEnd) {
  // A source short of this frame is waited for; with two, one that has
  // delivered everything it had and is overdue is taken as silent.
  const bool passOver = pass == MixPass::kDrained && Overdue(frameEnd);
  for (size_t i = 0; i < inputs_.size(); ++i) {
    const int64_t end = inputs_[i]->Started() ? inputs_[i]->End() : mixPosition_;
    if (end < frameEnd && !(passOver && Silent(i))) return false;
  }
  return true;
}

bool AudioStream::AllocateFrame(AVFrame& frame) {
  const AVCodecContext& context = *codecContext_;
  av_frame_unref(&frame);
  frame.nb_samples = context.frame_size;
  frame.format = context.sample_fmt;
  frame.sample_rate = context.sample_rate;
  if (av_channel_layout_copy(&frame.ch_layout, &context.ch_layout) < 0 || av_frame_get_buffer(&frame, 0) < 0) {
    DebugPrint(1, logStream_, "Cannot get audio frame buffer");
    return false;
  }
  return true;
}

void AudioStream::FillFrame(AVFrame& frame) {
  const int frameSize = codecContext_->frame_size;
  float* planes[2] = {reinterpret_cast<float*>(frame.data[0]), reinterpret_cast<float*>(frame.data[1])};
  std::fill(planes[0], planes[0] + frameSize, 0.0f);
  std::fill(planes[1], planes[1] + frameSize, 0.0f);
  const bool mixing = inputs_.size() > 1;
  float* scratch[2] = {scratch_.data(), scratch_.data() + frameSize};
  for (auto& input : inputs_) {
    if (!input->Started() || input->Start() >= mixPosition_ + frameSize) continue;
    const int offset = static_cast<int>(input->Start() - mixPosition_);
    float* into[2] = {mixing ? scratch[0] : planes[0] + offset, mixing ? scratch[1] : planes[1] + offset};
    const int read = input->Read(into, frameSize - offset);
    if (mixing && read > 0) {
      float* at[2] = {planes[0] + offset, planes[1] + offset};
      const float* from[2] = {scratch[0], scratch[1]};
      AddInto(at, from, read);
    }
  }
  if (mixing) limiter_.Process(planes, frameSize);
}

bool AudioStream::EncodeFrame(AVFrame& frame, int samples) {
  frame.nb_samples = samples;
  frame.pkt_dts = frame.pts;
  const int sent = avcodec_send_frame(codecContext_.get(), &frame);
  av_frame_unref(&frame);
  if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR(EINVAL)) {
    DebugPrint(1, logStream_, "avcodec_send_frame");
    return false;
  }
  // Also after EAGAIN: only taking packets out makes room for the next frame.
  ReceivePackets();
  return true;
}

void AudioStream::FlushEncoder() {
  // The encoder's own delay: the frames it holds come out after a flush.
  if (avcodec_send_frame(codecContext_.get(), nullptr) < 0) return;
  ReceivePackets();
}

void AudioStream::ReceivePackets() {
  for (;;) {
    PacketPtr packet(av_packet_alloc());
    if (!packet || avcodec_receive_packet(codecContext_.get(), packet.get()) < 0) return;
    const AVRational from = codecContext_->time_base;
    const AVRational to = stream_->time_base;
    packet->stream_index = stream_->index;
    packet->pts = av_rescale_q(packet->pts, from, to);
    packet->dts = av_rescale_q(packet->dts, from, to);
    packet->duration = av_rescale_q(packet->duration, from, to);
    {
      std::lock_guard<std::mutex> guard(packetLock_);
      ++pendingPackets_;
      packetQueue_.push_back(std::move(packet));
    }
    packetQueued_.notify_one();
  }
}

void AudioStream::AudioWriteLoop() {
  // Until the encoder has ended and its last packet is written: a stop lets
  // the audio accepted before it reach the output.
  for (;;) {
    if (outputStopFlag_->Raised()) break;
    PacketPtr packet;
    {
      std::unique_lock<std::mutex> lock(packetLock_);
      packetQueued_.wait_for(lock, kStopCheck, [&] { return !packetQueue_.empty() || encoderEnded_; });
      if (!packetQueue_.empty()) {
        packet = std::move(packetQueue_.front());
        packetQueue_.pop_front();
      } else if (encoderEnded_) {
        break;
      }
    }
    if (!packet) continue;
    const int written = writer_->Write(*packet);
    --pendingPackets_;
    if (written < 0) {
      // Also after the stop: the audio that was accepted is not all out.
      DebugPrint(1, logStream_, "Error muxing packet, %s\n", ErrorText(written).c_str());
      outputStopFlag_->Raise();
      break;
    }
  }
  if (!stopped_) outputStopFlag_->Raise();
}

}  // namespace lumeno
