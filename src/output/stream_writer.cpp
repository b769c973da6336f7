#include "output/stream_writer.h"

#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "base/debug_print.h"
#include "output/url_mask.h"

namespace lumeno {

namespace {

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

void StreamWriter::SetUrl(const char* url, FILE* log) {
  logStream_ = log;
  std::vector<std::string> secrets;
  maskedUrl_ = MaskUrl(url, &secrets);
  logSecrets_.Add(secrets);
}

Status StreamWriter::Open(const char* url, const char* formatName) {
  const Status allocated = AllocateContext(url, formatName);
  if (allocated != kStatusOk) return allocated;
  NoteLocalRecording(url);
  const Status opened = OpenIoContext();
  if (opened != kStatusOk) return opened;
  ioInterrupt_.MarkOpened(outputContext_->pb);
  HideKey();
  // av_dump_format prints the URL it is given: never the key.
  av_dump_format(outputContext_.get(), 0, maskedUrl_.c_str(), 1);
  return kStatusOk;
}

Status StreamWriter::AllocateContext(const char* url, const char* formatName) {
  AVFormatContext* context = nullptr;
  if (avformat_alloc_output_context2(&context, nullptr, formatName, url) < 0 || !context) {
    DebugPrint(1, logStream_, "Cannot allocate output context, format(%s), url(%s)\n", formatName,
               maskedUrl_.c_str());
    return kStatusGeneralFailure;
  }
  outputContext_ = ShareOutputContext(context);
  flv_ = std::strcmp(formatName, "flv") == 0;
  return kStatusOk;
}

void StreamWriter::NoteLocalRecording(const char* url) {
  const char* protocol = avio_find_protocol_name(url);
  if (protocol && std::strcmp(protocol, "file") == 0) {
    // The path as FFmpeg's file protocol opens it.
    const char* path = url;
    av_strstart(url, "file:", &path);
    recording_ = {path, flv_ ? RecordingContainer::kFlv : RecordingContainer::kMp4};
  }
}

Status StreamWriter::OpenIoContext() {
  AVFormatContext* context = outputContext_.get();
  // Every packet goes out as it is muxed: a server gets each frame at once,
  // the bytes of a file are on disk within a frame of their capture, and a
  // write that fails (a full disk) fails that packet rather than one 32 KB
  // buffer later, which at a low bit rate would be seconds after the fault.
  context->flush_packets = 1;
  // A stop must be able to end a connect or a write that a server keeps
  // waiting (see IoInterrupt).
  context->interrupt_callback = AVIOInterruptCB{&IoInterrupt::Check, &ioInterrupt_};
  needsFile_ = !(context->oformat->flags & AVFMT_NOFILE);
  if (!needsFile_) return kStatusOk;
  // Without TCP_NODELAY every small message of RTMP's connect exchange
  // waits for the server's delayed ACK (40 ms each on Linux), and so do
  // small packets later. Protocols without the option ignore it.
  AVDictionary* ioOptions = nullptr;
  av_dict_set(&ioOptions, "tcp_nodelay", "1", 0);
  const int opened =
      avio_open2(&context->pb, context->url, AVIO_FLAG_WRITE, &context->interrupt_callback, &ioOptions);
  av_dict_free(&ioOptions);
  if (opened >= 0) return kStatusOk;
  if (ioInterrupt_.GaveUp() == IoInterrupt::Cause::kConnectTimedOut)
    DebugPrint(1, logStream_, "Connecting to %s timed out after %llu s\n", maskedUrl_.c_str(),
               static_cast<unsigned long long>(IoInterrupt::kConnectLimitMs / 1000));
  else
    DebugPrint(1, logStream_, "Cannot open avio, %s\n", ErrorText(opened, 256).c_str());
  outputContext_.reset();
  return kStatusOutputNotOpened;
}

void StreamWriter::HideKey() {
  // Once open, FFmpeg has no more use for the key: whatever of it prints the
  // context's URL from here on prints the masked one.
  AVFormatContext* context = outputContext_.get();
  if (context->url && maskedUrl_ != context->url) {
    if (char* masked = av_strdup(maskedUrl_.c_str())) {
      av_free(context->url);
      context->url = masked;
    }
  }
}

bool StreamWriter::WriteHeader() {
  // An MP4 file is written in fragments (see kMp4Fragments).
  AVDictionary* options = nullptr;
  if (!flv_) {
    av_dict_set(&options, "movflags", kMp4Fragments, 0);
    av_dict_set(&options, "frag_duration", kMp4FragmentMicroseconds, 0);
  }
  // The muxer may set the streams' time bases here; every timestamp is
  // computed from them afterwards.
  const int header = avformat_write_header(outputContext_.get(), &options);
  av_dict_free(&options);
  if (header < 0) {
    DebugPrint(1, logStream_, "Error occurred when opening output file\n");
    return false;
  }
  return true;
}

std::shared_ptr<MuxWriter> StreamWriter::StartMuxing() {
  try {
    muxWriter_ =
        std::make_shared<MuxWriter>(outputContext_, static_cast<int>(outputContext_->nb_streams), flv_);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return muxWriter_;
}

void StreamWriter::ReportWriteFailure(int written) const {
  if (ioInterrupt_.GaveUp() == IoInterrupt::Cause::kStalled)
    DebugPrint(1, logStream_, "%s took no data for %llu s\n", maskedUrl_.c_str(),
               static_cast<unsigned long long>(IoInterrupt::kStallLimitMs / 1000));
  DebugPrint(1, logStream_, "Error muxing packet, %s\n", ErrorText(written).c_str());
}

bool StreamWriter::Finish() {
  bool finished = true;
  const int trailer = muxWriter_->WriteTrailer();
  if (trailer < 0) {
    DebugPrint(1, logStream_, "Error writing the trailer of %s, %s\n", maskedUrl_.c_str(),
               ErrorText(trailer).c_str());
    finished = false;
  }
  if (!needsFile_) return finished;
  AVIOContext* io = outputContext_->pb;
  if (io) {
    // The trailer's result alone does not tell: the fragmented MP4 muxer's
    // reports no failure where its last writes were refused (a full
    // device). The I/O context keeps the first error of any write; the
    // flush adds that of the last bytes.
    avio_flush(io);
    if (io->error < 0 && finished) {
      DebugPrint(1, logStream_, "Error flushing %s, %s\n", maskedUrl_.c_str(), ErrorText(io->error).c_str());
      finished = false;
    }
  }
  ioInterrupt_.EndWatching();  // the close frees what it watches
  const int closed = avio_closep(&outputContext_->pb);
  if (closed < 0 && finished) {
    DebugPrint(1, logStream_, "Error closing %s, %s\n", maskedUrl_.c_str(), ErrorText(closed).c_str());
    finished = false;
  }
  if (!finished && !recording_.path.empty()) CutToPlayableEnd();
  return finished;
}

void StreamWriter::CutToPlayableEnd() {
  // A refused write (a full disk) leaves the file ending inside a fragment,
  // a tag or the trailer, which a player may not open at all or not decode
  // to its end: what went out before stays playable once that tail is gone.
  const RecordingCut cut = CutToPlayable(recording_.path, recording_.container);
  const char* unit = CompleteUnitName(recording_.container);
  if (!cut.ok) {
    DebugPrint(1, logStream_, "Cannot cut %s back to its last complete %s, %s\n", maskedUrl_.c_str(), unit,
               cut.error.c_str());
  } else if (cut.kept < cut.size) {
    DebugPrint(1, logStream_, "Cut %s back to its last complete %s: %llu of %llu bytes kept\n",
               maskedUrl_.c_str(), unit, static_cast<unsigned long long>(cut.kept),
               static_cast<unsigned long long>(cut.size));
  }
}

void StreamWriter::Release() {
  muxWriter_.reset();
  ioInterrupt_.EndWatching();  // the close may still ask it
  outputContext_.reset();  // freed once the audio streams let go too
}

}  // namespace lumeno
