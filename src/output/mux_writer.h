// Every packet of the output goes into the muxer through here, under one
// lock, from the video writer and from each audio stream's writer.
//
// The muxer's interleaving orders packets by decoding time across streams,
// which makes a video packet wait until every audio stream has queued a
// later packet: with AAC's two frames of delay, about 70 ms. It is needed
// only at the start: FLV refuses any packet earlier than the first one
// written, and the shift that keeps timestamps non-negative is taken from
// the first packet. So the muxer interleaves until every stream has handed
// over its first packet, which puts the earliest packet first; from then on
// each packet is passed through at once, in its own stream's order.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "output/ffmpeg_ptr.h"

namespace lumeno {

class MuxWriter {
 public:
  // `streams`: how many streams will write (their indexes 0 .. streams-1).
  MuxWriter(OutputContextPtr output, int streams);
  MuxWriter(const MuxWriter&) = delete;
  MuxWriter& operator=(const MuxWriter&) = delete;

  // Writes `packet` (its stream index set, timestamps in its stream's time
  // base); the packet's data is taken. `key90k`: for video packets, the
  // frame's capture time, for the latency marks; -1 for other packets.
  // FFmpeg's result.
  int Write(AVPacket& packet, int64_t key90k = -1);

  // Writes the trailer after the writers have ended. FFmpeg's result.
  int WriteTrailer();

 private:
  void MarkBytesOut();

  std::mutex lock_;
  OutputContextPtr output_;
  std::vector<bool> started_;  // guarded by lock_: the stream has handed over a packet
  bool passThrough_ = false;   // guarded by lock_: every stream has started
  std::vector<int64_t> unwritten_;  // guarded by lock_: latency keys of packets still queued
};

}  // namespace lumeno
