// The video's way into the muxer: the encode thread appends each encoded
// frame to the access-unit queue, FFmpeg's probe of the elementary stream
// reads the queue back on the output thread, and the video writer muxes the
// probe's packets with the frames' own timestamps, counted from the first
// frame's capture instant. It owns the queue (and with it the output's stop
// flag), the probe's context and the output's video stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "base/status.h"
#include "output/access_unit_queue.h"
#include "output/ffmpeg_ptr.h"
#include "output/output_stop.h"

namespace lumeno {

class AudioStreams;
class FrameDurations;
class StreamWriter;

class VideoPath {
 public:
  static constexpr uint64_t kMaxFrameBytes = 31457280;  // 30 MiB

  // A buffer of `bufferCapacity` bytes (throws std::bad_alloc); 0 gives
  // none, a path that behaves as released.
  explicit VideoPath(uint64_t bufferCapacity) : queue_(bufferCapacity) {}
  ~VideoPath() { CloseProbe(); }
  VideoPath(const VideoPath&) = delete;
  VideoPath& operator=(const VideoPath&) = delete;

  static bool FrameSizeAccepted(uint64_t size) { return size != 0 && size <= kMaxFrameBytes; }

  // Queues one encoded frame. 0, -104 (the input has ended), -17 (the
  // output has stopped, or no memory).
  [[nodiscard]] Status Push(const void* data, uint64_t size, TimestampPair timestamps);
  // No more frames; what is queued is still written.
  void EndInput() { queue_.EndInput(); }

  // The capture's fixed frame rate, 0 for none.
  void SetFrameRate(uint32_t framesPerSecond);

  // Raised by any part of the output that fails.
  OutputStop& StopFlag() { return queue_.StopFlag(); }
  const OutputStop& StopFlag() const { return queue_.StopFlag(); }

  // Probes the queued stream and adds its video stream to the writer's
  // output; false on failure (printed). On the output thread.
  bool Open(StreamWriter& writer);
  // The first frame's presentation time on the SDK's clock.
  int64_t FirstPts90k() const { return queue_.FirstPts90k(); }
  // Writes every frame handed over until the input ends or the output
  // stops, and tells `audio` how far the picture reaches.
  void WritePackets(StreamWriter& writer, AudioStreams& audio);

  // Frees the probe, and the buffer with the timestamps.
  void CloseProbe();
  void ReleaseBuffer() { queue_.Release(); }

  uint64_t BufferCapacity() const { return queue_.Capacity(); }
  uint64_t BufferedBytes() const { return queue_.UnreadBytes(); }

 private:
  // The custom read callback of the probe context; `opaque` is the VideoPath.
  static int ReadElementaryStream(void* opaque, uint8_t* destination, int size);
  // The steps of Open.
  bool OpenProbe(FILE* log, const std::string& maskedUrl);
  bool FindVideoStream(FILE* log);
  bool AddOutputStream(AVFormatContext* output, FILE* log, const std::string& maskedUrl);
  // The steps of WritePackets: the next packet from the probe, and the
  // frame's packet into the muxer with its timestamps. The latter returns
  // where the frame ends on the time line, none when it failed (printed).
  enum class PacketRead { kVideo, kOtherStream, kFailed };
  PacketRead ReadPacket(AVPacket& packet, FILE* log);
  std::optional<int64_t> WriteFrame(AVPacket& packet, StreamWriter& writer, FrameDurations& durations,
                                    int64_t origin);

  // The encode thread, the demuxer and the video writer meet here.
  AccessUnitQueue queue_;
  int64_t frameInterval90k_ = 0;  // the fixed capture rate's, 0 if none
  AVFormatContext* probeContext_ = nullptr;
  AVIOContext* probeIo_ = nullptr;  // ours: avformat frees a failed context, not its custom I/O
  AVStream* inputVideoStream_ = nullptr;
  AVStream* videoStream_ = nullptr;
};

}  // namespace lumeno
