#include "output/ffrtmp.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/mathematics.h>
}

#include "base/debug_print.h"
#include "output/audio_streams.h"
#include "output/stream_writer.h"
#include "output/time_scale.h"
#include "output/video_path.h"
#include "platform/clock.h"

namespace lumeno {

namespace {

constexpr size_t kUrlFieldBytes = 256;
constexpr uint64_t kInitialBufferCapacity = 524288;

// In any case: on Windows "x.MP4" names the same file as "x.mp4".
bool EndsWithMp4(const char* url, size_t length) {
  return length >= 4 && av_strcasecmp(url + length - 4, ".mp4") == 0;
}

}  // namespace

// Destroyed from the last member up: the audio streams first, while the
// stop flag (the video path's) and the output context that they point at
// exist; the writer last, as the output context's I/O may still ask its
// interrupt callback while the others are destroyed.
struct FFrtmp::Parts {
  // `bufferCapacity` 0: no buffer, as before initialisation.
  Parts(const RunContext* run, uint64_t bufferCapacity) : writer(run), video(bufferCapacity) {}

  StreamWriter writer;
  VideoPath video;
  AudioStreams audio;
};

FFrtmp::FFrtmp(const RunContext* run) : run_(run), parts_(std::make_unique<Parts>(run, 0)) {}

FFrtmp::~FFrtmp() {
  try {
    // Its result was the host's to ask for: the object goes either way.
    (void)FFStopStreaming();
  } catch (const std::exception&) {
    // Only the output thread itself can get here; it must not be joined
    // by itself, and it must not outlive its state either.
    if (outputThread_.joinable()) outputThread_.detach();
  }
}

int32_t FFrtmp::FFInitFfrtmp(const char* url, FILE* log) {
  if (!log) return kStatusNullArgument;
  if (!url) return kStatusNullArgument;
  const void* terminator = std::memchr(url, '\0', kUrlFieldBytes);
  if (!terminator) {
    DebugPrint(1, log, "can't parse url\n");
    return kStatusInvalidArgument;
  }
  const size_t length = static_cast<const char*>(terminator) - url;
  const char* formatName = EndsWithMp4(url, length) ? "mp4" : "flv";

  // A second initialisation starts from nothing: no buffer, queue, audio
  // stream or context of an earlier output is carried over. The earlier
  // output's failures were printed where they happened; its result was
  // the host's to ask for before.
  (void)FFStopStreaming();
  try {
    parts_ = std::make_unique<Parts>(run_, kInitialBufferCapacity);
    finished_ = false;
    released_ = false;
    stopResult_ = kStatusOk;
    parts_->writer.SetUrl(url, log);
  } catch (const std::bad_alloc&) {
    return kStatusGeneralFailure;
  }

  avdevice_register_all();
  avformat_network_init();
  return parts_->writer.Open(url, formatName);
}

int32_t FFrtmp::FFAddAudioStream(VexoObject* capture, uint32_t bitRate, uint64_t* index) {
  if (!capture || !index) return kStatusNullArgument;
  if (outputReady_ || outputThread_.joinable() || released_) return kStatusOutputWrongState;
  Parts& p = *parts_;
  const AudioStreams::Target target{p.writer.Context(), p.writer.Flv(), &p.video.StopFlag(), p.writer.LogStream()};
  return p.audio.Add(capture, bitRate, target, index);
}

void FFrtmp::SetFrameRate(uint32_t framesPerSecond) { parts_->video.SetFrameRate(framesPerSecond); }

int32_t FFrtmp::FFStartOutput() {
  if (!parts_->writer.Opened() || released_ || outputThread_.joinable()) return kStatusOutputWrongState;
  try {
    outputThread_ = std::thread([this] {
      try {
        RunOutput();
      } catch (const std::exception&) {
        parts_->video.StopFlag().Raise();
      }
    });
  } catch (const std::system_error&) {
    return kStatusGeneralFailure;
  }
  outputReady_ = true;
  return kStatusOk;
}

int32_t FFrtmp::FFputBsData(const void* data, uint64_t size, int64_t dts, int64_t pts) {
  if (!data) return kStatusNullArgument;
  if (!VideoPath::FrameSizeAccepted(size)) return kStatusInvalidArgument;
  if (!outputReady_) return kStatusOutputWrongState;
  return parts_->video.Push(data, size, TimestampPair{dts, pts});
}

int32_t FFrtmp::FFputAudioPacket(VexoObject* packet, uint64_t index) {
  if (!packet) return kStatusNullArgument;
  const OutputStop& stopFlag = parts_->video.StopFlag();
  if (!outputReady_ || stopFlag.Raised()) return kStatusOutputWrongState;
  // The source list is fixed once the output is ready.
  return parts_->audio.Push(packet, index, stopFlag);
}

void FFrtmp::RunOutput() {
  Parts& p = *parts_;
  OutputStop& stopFlag = p.video.StopFlag();
  if (!p.video.Open(p.writer) || !p.writer.WriteHeader()) {
    // Nothing reads the buffer any more: a producer waiting for room must
    // learn that the output has ended.
    stopFlag.Raise();
    return;
  }
  const std::shared_ptr<MuxWriter> muxWriter = p.writer.StartMuxing();
  if (!muxWriter) {
    stopFlag.Raise();
    return;
  }
  // The header needed the stream's start, so the first frame is known: its
  // capture instant is where the time line begins, for sound and picture.
  const int64_t frequency = platform::PerformanceFrequency();
  const TimeOrigin origin{av_rescale(p.video.FirstPts90k(), frequency, kSdkTimeBase.den), frequency};
  p.audio.Start(origin, muxWriter, stopFlag);
  try {
    std::thread writer([this] {
      try {
        parts_->video.WritePackets(parts_->writer, parts_->audio);
      } catch (const std::exception&) {
        parts_->video.StopFlag().Raise();
      }
    });
    writer.join();
  } catch (const std::system_error&) {
    stopFlag.Raise();
  }
  p.audio.JoinThreads();

  // The trailer is written (and the muxer's state freed) also after a
  // failure: what went out before it stays as playable as it can be.
  const bool finished = p.writer.Finish();
  finished_ = finished && !stopFlag.Raised();
}

int32_t FFrtmp::FFStopStreaming() {
  if (released_) return stopResult_;
  // Nothing is accepted from here on; the output's data entry points
  // answer "wrong state".
  outputReady_ = false;
  parts_->video.EndInput();
  parts_->audio.RequestStop();

  if (outputThread_.joinable()) {
    if (outputThread_.get_id() == std::this_thread::get_id())
      throw std::runtime_error("the output thread cannot wait for itself");
    outputThread_.join();
  }
  // An output that was opened and not finished (never started, no frame
  // and so no header, or any failure) left an incomplete file or stream.
  stopResult_ = parts_->writer.Opened() && !finished_ ? kStatusGeneralFailure : kStatusOk;
  ReleaseOutput();
  return stopResult_;
}

void FFrtmp::ReleaseOutput() {
  parts_->video.CloseProbe();
  parts_->writer.Release();
  parts_->video.ReleaseBuffer();
  released_ = true;
}

uint64_t FFrtmp::BufferCapacity() const { return parts_->video.BufferCapacity(); }

uint64_t FFrtmp::BufferedBytes() const { return parts_->video.BufferedBytes(); }

bool FFrtmp::AudioIdle(uint64_t index) const { return parts_->audio.Idle(index); }

}  // namespace lumeno
