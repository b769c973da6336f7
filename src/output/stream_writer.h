// The output's container and its I/O: opens the URL (an RTMP stream or a
// file) with its interrupt callback, writes the header, hands every packet
// to the muxer through one MuxWriter, and finishes with the trailer, the
// last flush and the close. It owns the output context, the URL as messages
// show it and the masking of the URL's secrets in FFmpeg's log lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/run_context.h"
#include "base/status.h"
#include "output/ffmpeg_log.h"
#include "output/ffmpeg_ptr.h"
#include "output/io_interrupt.h"
#include "output/mux_writer.h"
#include "output/recording_cut.h"

namespace lumeno {

class StreamWriter {
 public:
  // `run`: the run whose stop request may end a connect or a write (see
  // IoInterrupt); null for none.
  explicit StreamWriter(const RunContext* run) : ioInterrupt_(run) {}
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Where messages go, and the URL that they show masked; its secrets are
  // masked in FFmpeg's log lines from then on. Throws std::bad_alloc.
  void SetUrl(const char* url, FILE* log);

  // Allocates the output context of `formatName` ("mp4" or "flv") for
  // `url` and opens its I/O. 0, -17 (no output context), -20001 (the
  // output cannot be opened).
  [[nodiscard]] Status Open(const char* url, const char* formatName);

  bool Opened() const { return outputContext_ != nullptr; }
  bool Flv() const { return flv_; }  // one audio stream at most, and no packet earlier than the first
  const OutputContextPtr& Context() const { return outputContext_; }
  FILE* LogStream() const { return logStream_; }
  const std::string& MaskedUrl() const { return maskedUrl_; }

  // Writes the header once every stream is added; false on failure (printed).
  bool WriteHeader();
  // The muxer's writer, shared with the audio streams; null without memory.
  std::shared_ptr<MuxWriter> StartMuxing();
  // One video packet into the muxer (see MuxWriter::Write).
  [[nodiscard]] int Write(AVPacket& packet, int64_t key90k) { return muxWriter_->Write(packet, key90k); }
  // Says why a video packet's write failed: a server that took no data
  // for the stall limit, then FFmpeg's error.
  void ReportWriteFailure(int written) const;

  // The trailer, the last flush and the close; true when all went out.
  // A local file's output that did not finish is cut back to its last
  // complete fragment (MP4) or tag (FLV).
  bool Finish();
  // Frees the muxer's writer and the output context (once the audio
  // streams let go of it too).
  void Release();

 private:
  // The steps of Open: the context, what it writes to, its I/O, and the
  // masked URL in the context's place.
  [[nodiscard]] Status AllocateContext(const char* url, const char* formatName);
  void NoteLocalRecording(const char* url);
  [[nodiscard]] Status OpenIoContext();
  void HideKey();
  void CutToPlayableEnd();  // says what it cut

  // First: the output context's I/O may still ask it while the members
  // below it are destroyed.
  IoInterrupt ioInterrupt_;
  // The URL's secrets, masked in FFmpeg's log lines for as long as anything
  // below (the output context's I/O above all) may print them.
  LogSecrets logSecrets_;
  FILE* logStream_ = nullptr;
  std::string maskedUrl_;  // the URL as messages may show it

  OutputContextPtr outputContext_;
  bool needsFile_ = false;  // the muxer writes through an I/O context we open
  bool flv_ = false;
  // A recording written to a local file: its path (UTF-8) and container,
  // for the cut back to its last complete fragment or tag after a failed
  // write. The path is empty otherwise.
  LocalRecording recording_;
  std::shared_ptr<MuxWriter> muxWriter_;  // once the header is written
};

}  // namespace lumeno
