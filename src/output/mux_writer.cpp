#include "output/mux_writer.h"

#include <algorithm>
#include <utility>

#include "base/latency_trace.h"

namespace lumeno {

MuxWriter::MuxWriter(OutputContextPtr output, int streams, bool flv)
    : output_(std::move(output)),
      flv_(flv),
      started_(static_cast<size_t>(streams > 0 ? streams : 0), false),
      headerPending_(!flv) {}

double MuxWriter::Seconds(const AVPacket& packet) const {
  const AVStream* stream = output_->streams[packet.stream_index];
  const int64_t dts = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
  return dts == AV_NOPTS_VALUE ? latest_ : static_cast<double>(dts) * av_q2d(stream->time_base);
}

bool MuxWriter::StartOver(const AVPacket& packet) {
  const double seconds = Seconds(packet);
  earliest_ = anyPacket_ ? std::min(earliest_, seconds) : seconds;
  latest_ = anyPacket_ ? std::max(latest_, seconds) : seconds;
  anyPacket_ = true;
  return AllStarted() || latest_ - earliest_ >= kStartWindowSeconds;
}

bool MuxWriter::AllStarted() const {
  for (bool started : started_)
    if (!started) return false;
  return true;
}

int MuxWriter::FlushHeader() {
  headerPending_ = false;
  // Nothing in the file yet: the first fragment, which would have carried
  // the header, has not been cut. A flush writes the header alone (the
  // packets stay for the first fragment, whose cut comes as it would).
  AVFormatContext* output = output_.get();
  if (!output->pb || avio_tell(output->pb) != 0) return 0;
  const int flushed = av_write_frame(output, nullptr);
  return flushed < 0 ? flushed : 0;
}

int MuxWriter::Write(AVPacket& packet, int64_t key90k) {
  std::lock_guard<std::mutex> guard(lock_);
  AVFormatContext* output = output_.get();
  if (packet.stream_index < 0 || static_cast<unsigned>(packet.stream_index) >= output->nb_streams)
    return AVERROR(EINVAL);
  const size_t stream = static_cast<size_t>(packet.stream_index);
  if (stream < started_.size()) started_[stream] = true;
  if (!passThrough_) {
    passThrough_ = StartOver(packet);
  } else if (flv_ && Seconds(packet) < earliest_) {
    av_packet_unref(&packet);  // the container would refuse it, and the output with it
    return 0;
  }
  const int64_t handedBefore = output->pb ? output->pb->bytes_written : 0;
  int result = av_interleaved_write_frame(output, &packet);
  // Flushing the interleaving queue writes what it holds: this packet, and
  // at the end of the start the packets that waited for it.
  if (result >= 0 && passThrough_) result = av_interleaved_write_frame(output, nullptr);
#if defined(LUMENO_TRACE_LATENCY)
  // The output flushes its I/O after every packet the muxer writes out, so
  // bytes handed to the file or the socket in this call are out. FLV writes
  // each packet at once; an MP4 in fragments writes a fragment when the
  // packet after its last arrives, so this packet is not among them.
  const bool handed = output->pb && output->pb->bytes_written > handedBefore;
  if (handed && !flv_) MarkBytesOut();
  if (key90k >= 0) unwritten_.push_back(key90k);
  if (handed && flv_) MarkBytesOut();
#else
  (void)key90k;
  (void)handedBefore;
#endif
  // Once every stream's first packet has reached the muxer (which, in the
  // start, the flush above has just done), the tracks' starts are known.
  if (result >= 0 && headerPending_ && passThrough_ && AllStarted()) result = FlushHeader();
  return result;
}

int MuxWriter::WriteTrailer() {
  std::lock_guard<std::mutex> guard(lock_);
  const int result = av_write_trailer(output_.get());
  MarkBytesOut();
  return result;
}

void MuxWriter::MarkBytesOut() {
#if defined(LUMENO_TRACE_LATENCY)
  for (int64_t key : unwritten_) LUMENO_TRACE_MARK(BytesOut, key);
#endif
  unwritten_.clear();
}

}  // namespace lumeno
