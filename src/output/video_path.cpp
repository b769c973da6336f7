#include "output/video_path.h"

#include <algorithm>

extern "C" {
#include <libavutil/mem.h>
}

#include "base/debug_print.h"
#include "base/latency_trace.h"
#include "output/audio_streams.h"
#include "output/frame_durations.h"
#include "output/parameter_sets.h"
#include "output/stream_writer.h"
#include "output/time_scale.h"

namespace lumeno {

namespace {

constexpr int kProbeBufferBytes = 4096;

}  // namespace

Status VideoPath::Push(const void* data, uint64_t size, TimestampPair timestamps) {
  switch (queue_.Push(data, size, timestamps)) {
    case AccessUnitQueue::PushResult::kAccepted:
      return kStatusOk;
    case AccessUnitQueue::PushResult::kEnded:
      return kStatusOutputWrongState;
    case AccessUnitQueue::PushResult::kStopped:
    case AccessUnitQueue::PushResult::kNoMemory:
      return kStatusGeneralFailure;
  }
  return kStatusGeneralFailure;
}

void VideoPath::SetFrameRate(uint32_t framesPerSecond) {
  frameInterval90k_ = framesPerSecond > 0 ? 90000 / framesPerSecond : 0;
}

int VideoPath::ReadElementaryStream(void* opaque, uint8_t* destination, int size) {
  VideoPath& self = *static_cast<VideoPath*>(opaque);
  if (size <= 0) return AVERROR(EINVAL);
  const uint64_t count = self.queue_.Read(destination, static_cast<uint64_t>(size));
  // 0 would mean "nothing yet" to FFmpeg, which would then call again at once.
  return count > 0 ? static_cast<int>(count) : AVERROR_EOF;
}

bool VideoPath::Open(StreamWriter& writer) {
  FILE* log = writer.LogStream();
  return OpenProbe(log, writer.MaskedUrl()) && FindVideoStream(log) &&
         AddOutputStream(writer.Context().get(), log, writer.MaskedUrl());
}

bool VideoPath::OpenProbe(FILE* log, const std::string& maskedUrl) {
  probeContext_ = avformat_alloc_context();
  auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kProbeBufferBytes));
  if (!probeContext_ || !ioBuffer) {
    av_free(ioBuffer);
    return false;
  }
  probeIo_ = avio_alloc_context(ioBuffer, kProbeBufferBytes, 0, this, &VideoPath::ReadElementaryStream, nullptr,
                                nullptr);
  if (!probeIo_) {
    av_free(ioBuffer);
    return false;
  }
  probeContext_->pb = probeIo_;
  probeContext_->probesize = kProbeBufferBytes;

  const int result = avformat_open_input(&probeContext_, nullptr, nullptr, nullptr);
  if (result < 0 && !queue_.FrameSeen()) {
    // The input ended before its first frame: the stream's header needs
    // the video's parameters, so nothing could be written.
    DebugPrint(1, log, "No video frame reached the output before its end: nothing was written to %s\n",
               maskedUrl.c_str());
    return false;
  }
  if (result < 0) {
    DebugPrint(1, log, "Error in avformat_open_input, %s\n", ErrorText(result).c_str());
    return false;
  }
  return true;
}

bool VideoPath::FindVideoStream(FILE* log) {
  avformat_find_stream_info(probeContext_, nullptr);
  const int result = av_find_best_stream(probeContext_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (result < 0) {
    DebugPrint(1, log, "Error in av_find_best_stream, %s\n", ErrorText(result).c_str());
    return false;
  }
  inputVideoStream_ = probeContext_->streams[result];
  av_dump_format(probeContext_, 0, "", 0);
  return true;
}

bool VideoPath::AddOutputStream(AVFormatContext* output, FILE* log, const std::string& maskedUrl) {
  videoStream_ = avformat_new_stream(output, nullptr);
  if (!videoStream_) {
    DebugPrint(1, log, "Cannot add video stream\n");
    return false;
  }
  if (avcodec_parameters_copy(videoStream_->codecpar, inputVideoStream_->codecpar) < 0) {
    DebugPrint(1, log, "Failed to copy video codec parameters\n");
    return false;
  }
  // Malformed parameter sets can make a muxer's trailer loop forever.
  if (!ParameterSetsParse(inputVideoStream_->codecpar)) {
    DebugPrint(1, log, "Malformed video parameter sets\n");
    return false;
  }
  av_dump_format(output, 0, maskedUrl.c_str(), 1);
  return true;
}

void VideoPath::WritePackets(StreamWriter& writer, AudioStreams& audio) {
  if (StopFlag().Raised()) return;
  PacketPtr packet(av_packet_alloc());
  if (!packet) {
    StopFlag().Raise();
    return;
  }
  // Every timestamp counts from the first frame's capture instant.
  const int64_t origin = queue_.FirstPts90k();
  FrameDurations durations(frameInterval90k_);

  int64_t pictureEnd90k = 0;  // the furthest end of a written frame, from the origin
  bool failed = false;        // a frame that was handed over did not reach the output
  for (;;) {
    // Read only for a frame that was handed over: once the input has ended
    // and every frame is written, the output is complete without waiting
    // for the demuxer's end of file.
    if (queue_.AwaitFrame() != AccessUnitQueue::NextFrame::kReady) break;
    const PacketRead read = ReadPacket(*packet, writer.LogStream());
    if (read == PacketRead::kOtherStream) {
      av_packet_unref(packet.get());
      continue;
    }
    const std::optional<int64_t> frameEnd90k =
        read == PacketRead::kVideo ? WriteFrame(*packet, writer, durations, origin) : std::nullopt;
    if (!frameEnd90k) {
      failed = true;
      break;
    }
    // The sound goes no further than the picture written.
    pictureEnd90k = std::max(pictureEnd90k, *frameEnd90k);
    audio.PictureWritten(pictureEnd90k, false);
    if (StopFlag().Raised()) break;
  }
  av_packet_unref(packet.get());
  audio.PictureWritten(pictureEnd90k, true);

  // Also at the end of the input: a frame that did not reach the output is
  // a failure of the output, not its end.
  if (failed) StopFlag().Raise();
}

VideoPath::PacketRead VideoPath::ReadPacket(AVPacket& packet, FILE* log) {
  const int read = av_read_frame(probeContext_, &packet);
  if (read < 0) {
    // Its timestamps are queued, so the frame is there: reading it failed.
    DebugPrint(1, log, "Error reading the video stream, %s\n", ErrorText(read).c_str());
    return PacketRead::kFailed;
  }
  return packet.stream_index == inputVideoStream_->index ? PacketRead::kVideo : PacketRead::kOtherStream;
}

std::optional<int64_t> VideoPath::WriteFrame(AVPacket& packet, StreamWriter& writer, FrameDurations& durations,
                                             int64_t origin) {
  const std::optional<TimestampPair> taken = queue_.TakeTimestamps();
  if (!taken) {
    DebugPrint(1, writer.LogStream(),
               "Unexpected error in passing DTS PTS. get video packet but pts list empty\n");
    return std::nullopt;
  }
  const TimestampPair pair = *taken;
  const AVRational timeBase = videoStream_->time_base;
  packet.stream_index = videoStream_->index;
  const int64_t duration90k = durations.Next(pair.dts90k, pair.pts90k);
  packet.duration = av_rescale_q(duration90k, kSdkTimeBase, timeBase);
  packet.pts = av_rescale_q(pair.pts90k - origin, kSdkTimeBase, timeBase);
  packet.dts = av_rescale_q(pair.dts90k - origin, kSdkTimeBase, timeBase);
  packet.pos = -1;
  const int written = writer.Write(packet, pair.pts90k);
  LUMENO_TRACE_MARK(Written, pair.pts90k);
  if (written < 0) {
    writer.ReportWriteFailure(written);
    return std::nullopt;
  }
  av_packet_unref(&packet);
  return pair.pts90k - origin + duration90k;
}

void VideoPath::CloseProbe() {
  if (probeContext_) avformat_close_input(&probeContext_);
  if (probeIo_) {
    av_freep(&probeIo_->buffer);
    avio_context_free(&probeIo_);
  }
  inputVideoStream_ = nullptr;
  videoStream_ = nullptr;
}

}  // namespace lumeno
