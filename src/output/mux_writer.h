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
//
// A stream that has nothing to give at the start (an audio device that
// delivers no packets while nothing plays) holds the others back for
// kStartWindowSeconds of their media at most. FLV (`flv`) refuses packets
// earlier than the first one: a packet that comes later and is earlier than
// what was written is dropped.
//
// An MP4's header waits for the tracks' starts (see stream_writer.cpp): once
// every stream's first packet is in the muxer, the writer flushes it, so
// that the header is in the file from then on, long before the first
// fragment. Where the first fragment came first, the header went with it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "output/ffmpeg_ptr.h"

namespace lumeno {

class MuxWriter {
 public:
  static constexpr double kStartWindowSeconds = 0.5;

  // `streams`: how many streams will write (their indexes 0 .. streams-1).
  MuxWriter(OutputContextPtr output, int streams, bool flv);
  MuxWriter(const MuxWriter&) = delete;
  MuxWriter& operator=(const MuxWriter&) = delete;

  // Writes `packet` (its stream index set, timestamps in its stream's time
  // base); the packet's data is taken. `key90k`: for video packets, the
  // frame's capture time, for the latency marks; -1 for other packets.
  // FFmpeg's result (0 for a packet dropped as too early).
  [[nodiscard]] int Write(AVPacket& packet, int64_t key90k = -1);

  // Writes the trailer after the writers have ended. FFmpeg's result.
  [[nodiscard]] int WriteTrailer();

 private:
  void MarkBytesOut();
  double Seconds(const AVPacket& packet) const;  // its decoding time
  // Notes the packet's decoding time; true once the start is over.
  bool StartOver(const AVPacket& packet);
  bool AllStarted() const;  // every stream has handed over a packet
  // Writes an MP4's header unless it is in the file already. FFmpeg's
  // result, 0 on success.
  [[nodiscard]] int FlushHeader();

  std::mutex lock_;
  OutputContextPtr output_;
  const bool flv_;  // FLV: writes each packet at once, refuses any earlier than the first
  // Guarded by lock_.
  std::vector<bool> started_;  // the stream has handed over a packet
  bool passThrough_ = false;   // the start is over
  bool headerPending_;         // MP4: the header is not flushed yet
  // The earliest and the latest decoding time handed over during the start,
  // in seconds; the earliest is the floor of what may follow.
  double earliest_ = 0;
  double latest_ = 0;
  bool anyPacket_ = false;
  std::vector<int64_t> unwritten_;  // guarded by lock_: latency keys of packets still queued
};

}  // namespace lumeno
