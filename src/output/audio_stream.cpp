#include "output/audio_stream.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "base/debug_print.h"
#include "output/time_scale.h"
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
constexpr uint32_t kIdleSleepMs = 10;
// The writer sleeps until a packet is queued or the encoder has ended; the
// output's stop flag, which others raise, is seen within this time.
constexpr auto kWriterStopCheck = std::chrono::milliseconds(10);
constexpr int64_t kMaxChannels = 64;  // the resampler's limit

}  // namespace

AudioStream::AudioStream(Config config)
    : outputStopFlag(config.outputStopFlag),
      output(std::move(config.output)),
      bitRate(config.bitRate != 0 ? config.bitRate : kDefaultBitRate),
      inputFormat(config.inputFormat),
      writeLock(std::move(config.writeLock)),
      logStream(config.logStream) {}

std::unique_ptr<AudioStream> AudioStream::Create(Config config) {
  std::unique_ptr<AudioStream> audio(new (std::nothrow) AudioStream(std::move(config)));
  if (!audio || !audio->outputStopFlag || !audio->output || !audio->writeLock) return nullptr;
  if (!audio->OpenEncoder() || !audio->AddStream()) return nullptr;
  return audio;
}

AudioStream::~AudioStream() {
  RequestStop();
  JoinThreads();
  if (convertedSamples) av_freep(&convertedSamples[0]);
  av_freep(&convertedSamples);
}

bool AudioStream::OpenEncoder() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) {
    DebugPrint(1, logStream, "Could not find audio encoder %s", avcodec_get_name(AV_CODEC_ID_AAC));
    return false;
  }
  codecContext.reset(avcodec_alloc_context3(codec));
  if (!codecContext) {
    DebugPrint(1, logStream, "Can not alloc avcodec context\n");
    return false;
  }
  AVCodecContext& context = *codecContext;
  av_channel_layout_uninit(&context.ch_layout);
  av_channel_layout_default(&context.ch_layout, kOutputChannels);
  context.sample_rate = kOutputSampleRate;
  context.sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  context.profile = kAacLowProfile;
  context.bit_rate = bitRate;
  context.time_base = AVRational{1, kOutputSampleRate};  // PTS count samples
  context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(&context, codec, nullptr);
  if (opened < 0) {
    DebugPrint(1, logStream, "Cannot open output audio codec, %s", ErrorText(opened, 128).c_str());
    return false;
  }

  resampler.reset(swr_alloc());
  if (!resampler) {
    DebugPrint(1, logStream, "Could not allocate resampler context");
    return false;
  }
  outputFormat = AudioFormat{context.sample_fmt, context.sample_rate, context.ch_layout.nb_channels};

  // Rates and counts come from the SDK as 64-bit values; anything the
  // resampler cannot take fails here rather than after a narrowing cast.
  bool valid = inputFormat.sampleRate > 0 && inputFormat.sampleRate <= INT_MAX && inputFormat.channels > 0 &&
               inputFormat.channels <= kMaxChannels;
  if (valid) {
    AVChannelLayout inputLayout{};
    av_channel_layout_default(&inputLayout, static_cast<int>(inputFormat.channels));
    SwrContext* swr = resampler.get();
    valid = av_opt_set_sample_fmt(swr, "in_sample_fmt", static_cast<AVSampleFormat>(inputFormat.sampleFormat), 0) >= 0 &&
            av_opt_set_int(swr, "in_sample_rate", inputFormat.sampleRate, 0) >= 0 &&
            av_opt_set_chlayout(swr, "in_chlayout", &inputLayout, 0) >= 0 &&
            av_opt_set_sample_fmt(swr, "out_sample_fmt", context.sample_fmt, 0) >= 0 &&
            av_opt_set_int(swr, "out_sample_rate", outputFormat.sampleRate, 0) >= 0 &&
            av_opt_set_chlayout(swr, "out_chlayout", &context.ch_layout, 0) >= 0 && swr_init(swr) >= 0;
    av_channel_layout_uninit(&inputLayout);
  }
  if (!valid) {
    DebugPrint(1, logStream, "Fail to initialize the resampling context\n");
    return false;
  }
  bytesPerSecond = static_cast<uint64_t>(inputFormat.channels) * static_cast<uint64_t>(inputFormat.sampleRate) * 4u;

  if (av_samples_alloc_array_and_samples(&convertedSamples, &convertedLinesize, context.ch_layout.nb_channels,
                                         convertedCapacity, context.sample_fmt, 0) < 0) {
    DebugPrint(1, logStream, "Could not allocate swr samples data\n");
    return false;
  }
  return true;
}

bool AudioStream::AddStream() {
  stream = avformat_new_stream(output.get(), nullptr);
  if (!stream) {
    DebugPrint(1, logStream, "Cannot add audio stream\n");
    return false;
  }
  if (avcodec_parameters_from_context(stream->codecpar, codecContext.get()) < 0) {
    DebugPrint(1, logStream, "Failed to copy audio codec parameters\n");
    return false;
  }
  return true;
}

void AudioStream::RequestStop() {
  // Under the queue's lock: a chunk is either queued before the stop (and
  // encoded) or refused, never accepted and then dropped.
  std::lock_guard<std::mutex> guard(pcmLock);
  stopped = true;
}

bool AudioStream::StartThreads() {
  try {
    // No exception may end a thread: a failure there stops the output.
    encoderThread = std::thread([this] {
      try {
        AudioEncodeLoop();
      } catch (const std::exception&) {
        outputStopFlag->Raise();
      }
    });
    writerThread = std::thread([this] {
      try {
        AudioWriteLoop();
      } catch (const std::exception&) {
        outputStopFlag->Raise();
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void AudioStream::JoinThreads() {
  for (std::thread* thread : {&encoderThread, &writerThread}) {
    if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
  }
}

void AudioStream::Start(int64_t startTicks, int64_t frequency) {
  captureStartTicks = startTicks;
  if (frequency > 0) startOffsetMs = ScaleTruncate(TickDifference(sourceStartTicks, startTicks), 1000, frequency);
  started = true;
}

uint32_t AudioStream::PushPcm(const void* data, uint32_t size) {
  if (outputStopFlag->Raised() || stopped || !data || size == 0) return 0;  // refused early, without a copy
  std::unique_ptr<PcmChunk> chunk(new (std::nothrow) PcmChunk);
  if (!chunk) return 0;
  chunk->data.reset(new (std::nothrow) uint8_t[size]);
  if (!chunk->data) return 0;
  std::memcpy(chunk->data.get(), data, size);
  chunk->size = size;

  std::unique_lock<std::mutex> lock(pcmLock);
  if (stopped) return 0;
  const uint64_t queuedMs = queuedBytes.load() * 1000u / bytesPerSecond;
  if (queuedMs > kMaxQueuedMs) {
    lock.unlock();
    outputStopFlag->Raise();
    return 0;
  }
  queuedBytes += size;
  ++pendingChunks;
  pcmQueue.push_back(std::move(chunk));
  return size;
}

void AudioStream::AudioEncodeLoop() {
  FramePtr input(av_frame_alloc());
  FramePtr frame(av_frame_alloc());
  AudioFifoPtr fifo;
  if (!input || !frame) {
    DebugPrint(1, logStream, "Cannot allocate audio frame");
  } else {
    fifo.reset(av_audio_fifo_alloc(static_cast<AVSampleFormat>(outputFormat.sampleFormat),
                                   static_cast<int>(outputFormat.channels), 1));
    if (!fifo) DebugPrint(1, logStream, "Cannot allocate audio fifo");
  }

  while (fifo && !outputStopFlag->Raised()) {
    if (!started) {
      if (stopped) break;  // stopped before it started: nothing was encoded
      platform::SleepMs(kIdleSleepMs);
      continue;
    }
    std::unique_ptr<PcmChunk> chunk;
    bool inputEnded = false;
    {
      std::lock_guard<std::mutex> guard(pcmLock);
      if (!pcmQueue.empty()) {
        chunk = std::move(pcmQueue.front());
        pcmQueue.pop_front();
      }
      inputEnded = stopped;
    }
    if (!chunk) {
      // Stopped with the queue empty: every accepted byte is in the FIFO
      // or the encoder. Both give up what they hold, then the loop ends.
      if (inputEnded) {
        FlushEncoder(*frame, *fifo);
        break;
      }
      platform::SleepMs(kIdleSleepMs);
      continue;
    }
    queuedBytes -= chunk->size;
    if (!chunk->data || chunk->size == 0) break;
    const bool encoded = EncodeChunk(*chunk, *input, *frame, *fifo);
    --pendingChunks;
    if (!encoded) break;
  }

  fifo.reset();
  {
    std::lock_guard<std::mutex> guard(packetLock);
    encoderEnded = true;
  }
  packetQueued.notify_all();
  // An encoder that ends for any reason but its own stop stops the output.
  if (!stopped) outputStopFlag->Raise();
}

void AudioStream::FlushEncoder(AVFrame& output, AVAudioFifo& fifo) {
  // The FIFO's last samples, fewer than a frame: a short last frame where
  // the encoder takes one (FFmpeg's AAC encoder does), else they are left.
  const int rest = av_audio_fifo_size(&fifo);
  if (rest > 0 && (codecContext->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
    if (!EncodeFrame(output, fifo, rest)) return;
  }
  // The encoder's own delay: the frames it holds come out after a flush.
  if (avcodec_send_frame(codecContext.get(), nullptr) < 0) return;
  ReceivePackets();
}

bool AudioStream::EncodeChunk(const PcmChunk& chunk, AVFrame& input, AVFrame& output, AVAudioFifo& fifo) {
  // Interleaved float: 4 bytes per sample of each channel.
  const uint64_t bytesPerFrame = 4u * static_cast<uint64_t>(inputFormat.channels);
  const uint64_t samples = chunk.size / bytesPerFrame;
  if (samples == 0) return true;  // not one whole sample frame: nothing to convert

  av_frame_unref(&input);
  input.nb_samples = static_cast<int>(samples);
  input.format = inputFormat.sampleFormat;
  input.sample_rate = static_cast<int>(inputFormat.sampleRate);
  av_channel_layout_default(&input.ch_layout, static_cast<int>(inputFormat.channels));
  if (av_frame_get_buffer(&input, 0) < 0) {
    DebugPrint(1, logStream, "Could not allocate audio data buffers\n");
    return false;
  }
  if (av_frame_make_writable(&input) < 0) return false;
  std::memcpy(input.data[0], chunk.data.get(), samples * bytesPerFrame);

  const int64_t wanted = av_rescale_rnd(swr_get_delay(resampler.get(), inputFormat.sampleRate) + input.nb_samples,
                                        outputFormat.sampleRate, inputFormat.sampleRate, AV_ROUND_UP);
  if (wanted > convertedCapacity) {
    av_freep(&convertedSamples[0]);
    if (wanted > INT_MAX / 2 ||
        av_samples_alloc(convertedSamples, &convertedLinesize, static_cast<int>(outputFormat.channels),
                         static_cast<int>(wanted * 2), static_cast<AVSampleFormat>(outputFormat.sampleFormat), 1) < 0) {
      DebugPrint(1, logStream, "Fail to realloc swr samples");
      return false;
    }
    convertedCapacity = static_cast<int32_t>(wanted * 2);
  }
  const int converted = swr_convert(resampler.get(), convertedSamples, static_cast<int>(wanted),
                                    const_cast<const uint8_t**>(input.extended_data), input.nb_samples);
  if (converted < 0) {
    DebugPrint(1, logStream, "Error while converting");
    return false;
  }
  av_frame_unref(&input);
  if (av_audio_fifo_write(&fifo, reinterpret_cast<void**>(convertedSamples), converted) < converted) {
    DebugPrint(1, logStream, "Cannot not write data to fifo");
    return false;
  }
  while (av_audio_fifo_size(&fifo) >= codecContext->frame_size) {
    if (!EncodeFrame(output, fifo, codecContext->frame_size)) return false;
  }
  return true;
}

bool AudioStream::EncodeFrame(AVFrame& output, AVAudioFifo& fifo, int samples) {
  const AVCodecContext& context = *codecContext;
  av_frame_unref(&output);
  output.nb_samples = samples;
  output.format = context.sample_fmt;
  output.sample_rate = context.sample_rate;
  if (av_channel_layout_copy(&output.ch_layout, &context.ch_layout) < 0 || av_frame_get_buffer(&output, 0) < 0) {
    DebugPrint(1, logStream, "Cannot get audio frame buffer");
    return false;
  }
  const int read = av_audio_fifo_read(&fifo, reinterpret_cast<void**>(output.data), samples);
  if (read != samples) {
    DebugPrint(1, logStream, "Cannot read enough data from fifo, needed %d, read %d", samples, read);
    av_frame_unref(&output);
    return false;
  }
  output.pts = nextPts;
  output.pkt_dts = nextPts;
  nextPts += read;

  const int sent = avcodec_send_frame(codecContext.get(), &output);
  av_frame_unref(&output);
  if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR(EINVAL)) {
    DebugPrint(1, logStream, "avcodec_send_frame");
    return false;
  }
  // Also after EAGAIN: only taking packets out makes room for the next frame.
  ReceivePackets();
  return true;
}

void AudioStream::ReceivePackets() {
  for (;;) {
    PacketPtr packet(av_packet_alloc());
    if (!packet || avcodec_receive_packet(codecContext.get(), packet.get()) < 0) return;
    const AVRational from = codecContext->time_base;
    const AVRational to = stream->time_base;
    packet->stream_index = stream->index;
    packet->pts = av_rescale_q_rnd(packet->pts, from, to, AV_ROUND_ZERO);
    packet->dts = av_rescale_q_rnd(packet->dts, from, to, AV_ROUND_ZERO);
    packet->duration = av_rescale_q_rnd(packet->duration, from, to, AV_ROUND_ZERO);
    {
      std::lock_guard<std::mutex> guard(packetLock);
      ++pendingPackets;
      packetQueue.push_back(std::move(packet));
    }
    packetQueued.notify_one();
  }
}

void AudioStream::AudioWriteLoop() {
  // Until the encoder has ended and its last packet is written: a stop lets
  // the audio accepted before it reach the output.
  for (;;) {
    if (outputStopFlag->Raised()) break;
    PacketPtr packet;
    {
      // A wait rather than a 1 ms poll: a thousand wake-ups a second cost
      // more CPU than the audio they write.
      std::unique_lock<std::mutex> lock(packetLock);
      packetQueued.wait_for(lock, kWriterStopCheck, [&] { return !packetQueue.empty() || encoderEnded; });
      if (!packetQueue.empty()) {
        packet = std::move(packetQueue.front());
        packetQueue.pop_front();
      } else if (encoderEnded) {
        break;
      }
    }
    if (!packet) continue;
    if (!ptsOffsetSet) {
      ptsOffset = static_cast<int64_t>(stream->time_base.den / 1000) * startOffsetMs.load();
      if (videoStartFrequency > 0) ptsOffset -= TicksToTimeBase(videoStartTicks, videoStartFrequency, stream->time_base);
      ptsOffsetSet = true;
    }
    int written;
    {
      std::lock_guard<std::mutex> guard(*writeLock);
      packet->pts -= ptsOffset;
      packet->dts -= ptsOffset;
      written = av_interleaved_write_frame(output.get(), packet.get());
    }
    --pendingPackets;
    if (written < 0) {
      DebugPrint(1, logStream, "Error muxing packet\n");
      break;
    }
  }
  if (!stopped) outputStopFlag->Raise();
}

}  // namespace lumeno
