// The stream output: muxes the SDK's H.264/HEVC elementary stream, with up to
// two AAC audio streams, into an RTMP stream (FLV) or a file (MP4 for a name
// ending in ".mp4", FLV otherwise) through FFmpeg.
//
// Each FFrtmp object is one output with its own buffer, queues, threads and
// output context; two sessions that both stream share nothing here. Its
// parts: the container and its I/O (StreamWriter), the video's way into the
// muxer (VideoPath) and the audio sources with their AAC streams
// (AudioStreams); FFrtmp runs the output thread that joins them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

#include "base/run_context.h"
#include "base/status.h"
#include "sdk/vexo_sdk.h"

namespace lumeno {

class FFrtmp {
 public:
  // `run`: the run whose stop request may end the output's connect or a
  // write that a server keeps waiting (see IoInterrupt); null for an output
  // that nothing but its own stop ends. The run must outlive the object.
  explicit FFrtmp(const RunContext* run = nullptr);
  ~FFrtmp();  // stops what still runs and frees everything
  FFrtmp(const FFrtmp&) = delete;
  FFrtmp& operator=(const FFrtmp&) = delete;

  // `url` is the session's 256-byte UTF-8 field. 0, -2 (no log stream or
  // URL), -45 (no terminator within 256 bytes), -17 (no output context),
  // -20001 (the output cannot be opened). Starts from a clean state: what an
  // earlier initialisation of this object left is stopped and released.
  // Must not run while another thread calls into the object.
  [[nodiscard]] int32_t FFInitFfrtmp(const char* url, FILE* log);

  // Adds `capture` (an SDK audio capture) as an audio source: an AAC stream
  // of its own, or, in FLV, which carries one audio stream, mixed into the
  // first source's (which keeps its bit rate). `index` receives the
  // source's index for FFputAudioPacket. 0, -2, -104 (the output has
  // started or stopped), -17 (any other failure).
  [[nodiscard]] int32_t FFAddAudioStream(VexoObject* capture, uint32_t bitRate, uint64_t* index);

  // The capture's fixed frame rate, if it has one: the last frame lasts its
  // interval rather than the last one measured. Between FFInitFfrtmp and
  // FFStartOutput.
  void SetFrameRate(uint32_t framesPerSecond);

  // Starts the output thread; data is accepted from then on. 0, -104 (not
  // opened, already started or stopped), -17 (no thread).
  [[nodiscard]] int32_t FFStartOutput();

  // One encoded frame with its 90 kHz timestamps. 0, -2, -45, -104, -17.
  [[nodiscard]] int32_t FFputBsData(const void* data, uint64_t size, int64_t dts, int64_t pts);

  // Queues an SDK audio packet's PCM for the source at `index`, placed by
  // the packet's presentation time (or after the source's previous audio).
  // 0, -2, -104 (not started, stopped, or stopped by a failure of the
  // output's own), -45, -16, -17.
  [[nodiscard]] int32_t FFputAudioPacket(VexoObject* packet, uint64_t index);

  // Drains the buffered video, writes the trailer and closes the output;
  // from then on the data entry points return -104. Returns 0 when the
  // output finished cleanly (its header, every packet handed to it, its
  // trailer, the last flush and the close all went out) or when it was
  // never opened; -17 when an opened output did not: it never got a frame
  // and so no header, a write, the trailer, the flush or the close failed,
  // or a failure stopped it earlier (the cause is printed where it
  // happened). Safe in every state and more than once: a later call
  // returns the first one's result. Throws std::runtime_error when called
  // on the output thread itself, which cannot wait for its own end.
  [[nodiscard]] int32_t FFStopStreaming();

  // For tests: the bitstream buffer's size and its unread bytes (0 without
  // a buffer), and whether the audio stream of the source at `index` has
  // encoded and written everything queued so far.
  uint64_t BufferCapacity() const;
  uint64_t BufferedBytes() const;
  bool AudioIdle(uint64_t index) const;

 private:
  struct Parts;  // the writer, the video path and the audio streams

  void RunOutput();
  void ReleaseOutput();

  const RunContext* const run_;
  std::unique_ptr<Parts> parts_;
  std::thread outputThread_;
  std::atomic<bool> outputReady_{false};  // data is accepted
  // Written by the output thread, read after it is joined: the header, every
  // packet, the trailer, the flush and the close went out.
  bool finished_ = false;
  bool released_ = false;   // FFStopStreaming has run
  int32_t stopResult_ = 0;  // what FFStopStreaming returned
};

}  // namespace lumeno
