// The output thread: probes the elementary stream, writes the header, runs
// the video writer and the audio threads, and writes the trailer.
#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

#include "base/debug_print.h"
#include "base/latency_trace.h"
#include "output/ffrtmp.h"
#include "output/ffrtmp_state.h"
#include "output/frame_durations.h"
#include "output/recording_cut.h"
#include "output/parameter_sets.h"
#include "platform/clock.h"

namespace lumeno {

namespace {

constexpr AVRational kSdkTimeBase{1, 90000};

// MP4 files go out in fragments: a header with the tracks but no samples,
// then, from every key frame on and at least every 2 s, a fragment with its
// own index (moof) and samples (mdat). A recording whose process dies plays
// up to its last whole fragment, and the muxer keeps only one fragment's
// index in memory. The trailer adds the fragments' random-access index
// (mfra), for seeking.
//
// The header carries each track's edit list, which places the track on the
// movie's time line: the audio's skips the encoder's priming frame, which
// lies before the picture's start (FFmpeg's demuxer shifts the track by it
// and shows the priming before 0; Chromium's MSE shifts it too and keeps
// what lies from 0 on), and a source that started late gets an empty edit
// before it (which FFmpeg honours and Chromium's MSE ignores). The muxer
// writes an edit list only once it has the track's first packet, so the
// header waits for those (delay_moov), but not for the first fragment:
// MuxWriter flushes it as soon as every track's first packet is in, about
// 0.1 s after the first frame, and a recording killed from then on opens
// with its tracks.
// Written with the tracks instead (empty_moov alone), the header has no
// edit list, and the muxer makes up for it on the time line: every
// timestamp moves later by the priming frame, which then plays before the
// picture, and each track's first sample is stretched back to 0, so a late
// source's first frame sounds at the picture's start and the next comes
// after a jump. Nor can a fragment's start (tfdt) carry a track's start:
// the muxer counts it from the track's own first packet.
constexpr char kMp4Fragments[] = "frag_keyframe+empty_moov+delay_moov+default_base_moof";
constexpr char kMp4FragmentMicroseconds[] = "2000000";

}  // namespace

void FFrtmp::RunOutput() {
  State& s = *state_;
  if (!PrepareOutput()) {
    // Nothing reads the buffer any more: a producer waiting for room must
    // learn that the output has ended.
    s.queue.StopFlag().Raise();
    return;
  }

  try {
    s.writer = std::make_shared<MuxWriter>(s.outputContext, static_cast<int>(s.outputContext->nb_streams),
                                           s.flv);
  } catch (const std::bad_alloc&) {
    s.queue.StopFlag().Raise();
    return;
  }
  // The header needed the stream's start, so the first frame is known: its
  // capture instant is where the time line begins, for sound and picture.
  const int64_t frequency = platform::PerformanceFrequency();
  const TimeOrigin origin{av_rescale(s.queue.FirstPts90k(), frequency, kSdkTimeBase.den), frequency};
  for (auto& audio : s.audioStreams) {
    audio->SetOrigin(origin);
    audio->SetWriter(s.writer);
    if (!audio->StartThreads()) s.queue.StopFlag().Raise();
  }
  try {
    std::thread writer([this] {
      try {
        WriteVideoPackets();
      } catch (const std::exception&) {
        state_->queue.StopFlag().Raise();
      }
    });
    writer.join();
  } catch (const std::system_error&) {
    s.queue.StopFlag().Raise();
  }
  for (auto& audio : s.audioStreams) audio->JoinThreads();

  // The trailer is written (and the muxer's state freed) also after a
  // failure: what went out before it stays as playable as it can be.
  const bool finished = FinishOutput();
  s.finished = finished && !s.queue.StopFlag().Raised();
}

bool FFrtmp::FinishOutput() {
  State& s = *state_;
  bool finished = true;
  const int trailer = s.writer->WriteTrailer();
  if (trailer < 0) {
    DebugPrint(1, s.logStream, "Error writing the trailer of %s, %s\n", s.maskedUrl.c_str(),
               ErrorText(trailer).c_str());
    finished = false;
  }
  if (!s.needsFile) return finished;
  AVIOContext* io = s.outputContext->pb;
  if (io) {
    // The trailer's result alone does not tell: the fragmented MP4 muxer's
    // reports no failure where its last writes were refused (a full
    // device). The I/O context keeps the first error of any write; the
    // flush adds that of the last bytes.
    avio_flush(io);
    if (io->error < 0 && finished) {
      DebugPrint(1, s.logStream, "Error flushing %s, %s\n", s.maskedUrl.c_str(), ErrorText(io->error).c_str());
      finished = false;
    }
  }
  s.ioInterrupt.EndWatching();  // the close frees what it watches
  const int closed = avio_closep(&s.outputContext->pb);
  if (closed < 0 && finished) {
    DebugPrint(1, s.logStream, "Error closing %s, %s\n", s.maskedUrl.c_str(), ErrorText(closed).c_str());
    finished = false;
  }
  if (!finished && !s.recording.path.empty()) CutToPlayableEnd();
  return finished;
}

void FFrtmp::CutToPlayableEnd() {
  State& s = *state_;
  // A refused write (a full disk) leaves the file ending inside a fragment,
  // a tag or the trailer, which a player may not open at all or not decode
  // to its end: what went out before stays playable once that tail is gone.
  const RecordingCut cut = CutToPlayable(s.recording.path, s.recording.container);
  const char* unit = CompleteUnitName(s.recording.container);
  if (!cut.ok) {
    DebugPrint(1, s.logStream, "Cannot cut %s back to its last complete %s, %s\n", s.maskedUrl.c_str(), unit,
               cut.error.c_str());
  } else if (cut.kept < cut.size) {
    DebugPrint(1, s.logStream, "Cut %s back to its last complete %s: %llu of %llu bytes kept\n",
               s.maskedUrl.c_str(), unit, static_cast<unsigned long long>(cut.kept),
               static_cast<unsigned long long>(cut.size));
  }
}

bool FFrtmp::PrepareOutput() {
  State& s = *state_;
  s.probeContext = avformat_alloc_context();
  auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kProbeBufferBytes));
  if (!s.probeContext || !ioBuffer) {
    av_free(ioBuffer);
    return false;
  }
  s.probeIo = avio_alloc_context(ioBuffer, kProbeBufferBytes, 0, &s, &FFrtmp::ReadElementaryStream, nullptr, nullptr);
  if (!s.probeIo) {
    av_free(ioBuffer);
    return false;
  }
  s.probeContext->pb = s.probeIo;
  s.probeContext->probesize = kProbeBufferBytes;

  int result = avformat_open_input(&s.probeContext, nullptr, nullptr, nullptr);
  if (result < 0 && !s.queue.FrameSeen()) {
    // The input ended before its first frame: the stream's header needs
    // the video's parameters, so nothing could be written.
    DebugPrint(1, s.logStream, "No video frame reached the output before its end: nothing was written to %s\n",
               s.maskedUrl.c_str());
    return false;
  }
  if (result < 0) {
    DebugPrint(1, s.logStream, "Error in avformat_open_input, %s\n", ErrorText(result).c_str());
    return false;
  }
  avformat_find_stream_info(s.probeContext, nullptr);

  result = av_find_best_stream(s.probeContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (result < 0) {
    DebugPrint(1, s.logStream, "Error in av_find_best_stream, %s\n", ErrorText(result).c_str());
    return false;
  }
  s.inputVideoStream = s.probeContext->streams[result];
  av_dump_format(s.probeContext, 0, "", 0);

  AVFormatContext* output = s.outputContext.get();
  s.videoStream = avformat_new_stream(output, nullptr);
  if (!s.videoStream) {
    DebugPrint(1, s.logStream, "Cannot add video stream\n");
    return false;
  }
  if (avcodec_parameters_copy(s.videoStream->codecpar, s.inputVideoStream->codecpar) < 0) {
    DebugPrint(1, s.logStream, "Failed to copy video codec parameters\n");
    return false;
  }
  // Malformed parameter sets can make a muxer's trailer loop forever.
  if (!ParameterSetsParse(s.inputVideoStream->codecpar)) {
    DebugPrint(1, s.logStream, "Malformed video parameter sets\n");
    return false;
  }
  av_dump_format(output, 0, s.maskedUrl.c_str(), 1);

  // An MP4 file is written in fragments (see kMp4Fragments).
  AVDictionary* options = nullptr;
  if (!s.flv) {
    av_dict_set(&options, "movflags", kMp4Fragments, 0);
    av_dict_set(&options, "frag_duration", kMp4FragmentMicroseconds, 0);
  }
  // The muxer may set the streams' time bases here; every timestamp is
  // computed from them afterwards.
  const int header = avformat_write_header(output, &options);
  av_dict_free(&options);
  if (header < 0) {
    DebugPrint(1, s.logStream, "Error occurred when opening output file\n");
    return false;
  }
  return true;
}

void FFrtmp::WriteVideoPackets() {
  State& s = *state_;
  if (s.queue.StopFlag().Raised()) return;
  PacketPtr packet(av_packet_alloc());
  if (!packet) {
    s.queue.StopFlag().Raise();
    return;
  }
  const AVRational timeBase = s.videoStream->time_base;
  // Every timestamp counts from the first frame's capture instant.
  const int64_t origin = s.queue.FirstPts90k();
  FrameDurations durations(s.frameInterval90k);

  int64_t pictureEnd90k = 0;  // the furthest end of a written frame, from the origin
  bool failed = false;        // a frame that was handed over did not reach the output
  for (;;) {
    // Read only for a frame that was handed over: once the input has ended
    // and every frame is written, the output is complete without waiting
    // for the demuxer's end of file.
    if (s.queue.AwaitFrame() != AccessUnitQueue::NextFrame::kReady) break;
    const int read = av_read_frame(s.probeContext, packet.get());
    if (read < 0) {
      // Its timestamps are queued, so the frame is there: reading it failed.
      DebugPrint(1, s.logStream, "Error reading the video stream, %s\n", ErrorText(read).c_str());
      failed = true;
      break;
    }
    if (packet->stream_index != s.inputVideoStream->index) {
      av_packet_unref(packet.get());
      continue;
    }
    const std::optional<TimestampPair> taken = s.queue.TakeTimestamps();
    if (!taken) {
      DebugPrint(1, s.logStream, "Unexpected error in passing DTS PTS. get video packet but pts list empty\n");
      failed = true;
      break;
    }
    const TimestampPair pair = *taken;
    packet->stream_index = s.videoStream->index;
    const int64_t duration90k = durations.Next(pair.dts90k, pair.pts90k);
    packet->duration = av_rescale_q(duration90k, kSdkTimeBase, timeBase);
    packet->pts = av_rescale_q(pair.pts90k - origin, kSdkTimeBase, timeBase);
    packet->dts = av_rescale_q(pair.dts90k - origin, kSdkTimeBase, timeBase);
    packet->pos = -1;
    const int written = s.writer->Write(*packet, pair.pts90k);
    LUMENO_TRACE_MARK(Written, pair.pts90k);
    if (written < 0) {
      if (s.ioInterrupt.GaveUp() == IoInterrupt::Cause::kStalled)
        DebugPrint(1, s.logStream, "%s took no data for %llu s\n", s.maskedUrl.c_str(),
                   static_cast<unsigned long long>(IoInterrupt::kStallLimitMs / 1000));
      DebugPrint(1, s.logStream, "Error muxing packet, %s\n", ErrorText(written).c_str());
      failed = true;
      break;
    }
    av_packet_unref(packet.get());
    // The sound goes no further than the picture written.
    pictureEnd90k = std::max(pictureEnd90k, pair.pts90k - origin + duration90k);
    for (auto& audio : s.audioStreams) audio->PictureWritten(pictureEnd90k, false);
    if (s.queue.StopFlag().Raised()) break;
  }
  av_packet_unref(packet.get());
  for (auto& audio : s.audioStreams) audio->PictureWritten(pictureEnd90k, true);

  // Also at the end of the input: a frame that did not reach the output is
  // a failure of the output, not its end.
  if (failed) s.queue.StopFlag().Raise();
}

}  // namespace lumeno
