#include "output/ffrtmp.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "base/debug_print.h"
#include "output/ffrtmp_state.h"
#include "output/url_mask.h"

namespace lumeno {

namespace {

constexpr size_t kUrlFieldBytes = 256;

// In any case: on Windows "x.MP4" names the same file as "x.mp4".
bool EndsWithMp4(const char* url, size_t length) {
  return length >= 4 && av_strcasecmp(url + length - 4, ".mp4") == 0;
}

}  // namespace

FFrtmp::FFrtmp(const RunContext* run) : run_(run), state_(std::make_unique<State>(run, 0)) {}

FFrtmp::~FFrtmp() {
  try {
    FFStopStreaming();
  } catch (const std::exception&) {
    // Only the output thread itself can get here; it must not be joined
    // by itself, and it must not outlive its state either.
    if (state_->outputThread.joinable()) state_->outputThread.detach();
  }
}

int32_t FFrtmp::FFInitFfrtmp(const char* url, FILE* log) {
  if (!log) return -2;
  if (!url) return -2;
  const void* terminator = std::memchr(url, '\0', kUrlFieldBytes);
  if (!terminator) {
    DebugPrint(1, log, "can't parse url\n");
    return -45;
  }
  const size_t length = static_cast<const char*>(terminator) - url;
  const char* formatName = EndsWithMp4(url, length) ? "mp4" : "flv";

  // A second initialisation starts from nothing: no buffer, queue, audio
  // stream or context of an earlier output is carried over.
  FFStopStreaming();
  try {
    state_ = std::make_unique<State>(run_, kInitialBufferCapacity);
    State& s = *state_;
    s.logStream = log;
    std::vector<std::string> secrets;
    s.maskedUrl = MaskUrl(url, &secrets);
    s.logSecrets.Add(secrets);
  } catch (const std::bad_alloc&) {
    return -17;
  }
  State& s = *state_;

  avdevice_register_all();
  avformat_network_init();

  AVFormatContext* context = nullptr;
  if (avformat_alloc_output_context2(&context, nullptr, formatName, url) < 0 || !context) {
    DebugPrint(1, log, "Cannot allocate output context, format(%s), url(%s)\n", formatName, s.maskedUrl.c_str());
    return -17;
  }
  s.outputContext = ShareOutputContext(context);
  s.flv = std::strcmp(formatName, "flv") == 0;
  const char* protocol = avio_find_protocol_name(url);
  if (protocol && std::strcmp(protocol, "file") == 0) {
    // The path as FFmpeg's file protocol opens it.
    const char* path = url;
    av_strstart(url, "file:", &path);
    s.recording = {path, s.flv ? RecordingContainer::kFlv : RecordingContainer::kMp4};
  }
  // Every packet goes out as it is muxed: a server gets each frame at once,
  // the bytes of a file are on disk within a frame of their capture, and a
  // write that fails (a full disk) fails that packet rather than one 32 KB
  // buffer later, which at a low bit rate would be seconds after the fault.
  context->flush_packets = 1;
  // A stop must be able to end a connect or a write that a server keeps
  // waiting (see IoInterrupt).
  context->interrupt_callback = AVIOInterruptCB{&IoInterrupt::Check, &s.ioInterrupt};
  s.needsFile = !(context->oformat->flags & AVFMT_NOFILE);
  if (s.needsFile) {
    // Without TCP_NODELAY every small message of RTMP's connect exchange
    // waits for the server's delayed ACK (40 ms each on Linux), and so do
    // small packets later. Protocols without the option ignore it.
    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "tcp_nodelay", "1", 0);
    const int opened =
        avio_open2(&context->pb, context->url, AVIO_FLAG_WRITE, &context->interrupt_callback, &ioOptions);
    av_dict_free(&ioOptions);
    if (opened < 0) {
      if (s.ioInterrupt.GaveUp() == IoInterrupt::Cause::kConnectTimedOut)
        DebugPrint(1, log, "Connecting to %s timed out after %llu s\n", s.maskedUrl.c_str(),
                   static_cast<unsigned long long>(IoInterrupt::kConnectLimitMs / 1000));
      else
        DebugPrint(1, log, "Cannot open avio, %s\n", ErrorText(opened, 256).c_str());
      s.outputContext.reset();
      return -20001;
    }
  }
  s.ioInterrupt.MarkOpened(context->pb);
  // Once open, FFmpeg has no more use for the key: whatever of it prints the
  // context's URL from here on prints the masked one.
  if (context->url && s.maskedUrl != context->url) {
    if (char* masked = av_strdup(s.maskedUrl.c_str())) {
      av_free(context->url);
      context->url = masked;
    }
  }
  // av_dump_format prints the URL it is given: never the key.
  av_dump_format(context, 0, s.maskedUrl.c_str(), 1);
  return 0;
}

int32_t FFrtmp::FFStartOutput() {
  State& s = *state_;
  if (!s.outputContext || s.released || s.outputThread.joinable()) return -104;
  try {
    s.outputThread = std::thread([this] {
      try {
        RunOutput();
      } catch (const std::exception&) {
        state_->queue.StopFlag().Raise();
      }
    });
  } catch (const std::system_error&) {
    return -17;
  }
  s.outputReady = true;
  return 0;
}

int32_t FFrtmp::FFStopStreaming() {
  State& s = *state_;
  if (s.released) return s.stopResult;
  // Nothing is accepted from here on; the output's data entry points
  // answer "wrong state".
  s.outputReady = false;
  s.queue.EndInput();
  for (auto& audio : s.audioStreams) audio->RequestStop();

  if (s.outputThread.joinable()) {
    if (s.outputThread.get_id() == std::this_thread::get_id())
      throw std::runtime_error("the output thread cannot wait for itself");
    s.outputThread.join();
  }
  // An output that was opened and not finished (never started, no frame
  // and so no header, or any failure) left an incomplete file or stream.
  s.stopResult = s.outputContext && !s.finished ? -17 : 0;
  ReleaseOutput();
  return s.stopResult;
}

void FFrtmp::ReleaseOutput() {
  State& s = *state_;
  if (s.probeContext) avformat_close_input(&s.probeContext);
  if (s.probeIo) {
    av_freep(&s.probeIo->buffer);
    avio_context_free(&s.probeIo);
  }
  s.inputVideoStream = nullptr;
  s.videoStream = nullptr;
  s.writer.reset();
  s.ioInterrupt.EndWatching();  // the close may still ask it
  s.outputContext.reset();  // freed once the audio streams let go too
  s.queue.Release();
  s.released = true;
}

uint64_t FFrtmp::BufferCapacity() const { return state_->queue.Capacity(); }

uint64_t FFrtmp::BufferedBytes() const { return state_->queue.UnreadBytes(); }

bool FFrtmp::AudioIdle(uint64_t index) const {
  const auto& sources = state_->audioInputs;
  return index < sources.size() && sources[index].stream && sources[index].stream->Idle();
}

void FFrtmp::SetFrameRate(uint32_t framesPerSecond) {
  state_->frameInterval90k = framesPerSecond > 0 ? 90000 / framesPerSecond : 0;
}

}  // namespace lumeno
