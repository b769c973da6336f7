/*
 * Decodes an output file once and reduces it to per-frame and per-click figures, from which rates,
 * lost frames and A/V offsets are computed without opening the file again. AnalyseMedia feeds
 * packets to a video and an optional audio decoder and drains the decoder after each packet it
 * accepts; the numbers drawn into the picture are read by matching pixels against softvexo's own
 * font. The remaining public functions work on its result, or on points derived from it, and rely
 * on the frames being sorted by time. FlashClickOffsets pairs flashes with clicks, and AllTimed
 * tells whether Summarise can average their capture-time offsets.
 */
#include "common/media_analysis.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "video/flash.h"    // softvexo's flash window
#include "video/picture.h"  // softvexo's text layout and font

namespace lumeno::bench {

namespace {

// Compared with the absolute value of float samples, whose full scale is 1.0; a sample of exactly
// 0.9 does not count.
constexpr double kClickLevel = 0.9;
constexpr double kQuietSeconds = 0.5;  // clicks are a second apart
constexpr double kFlashLuma = 200;     // white is 235; the scene stays far below

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw std::runtime_error("reading " + path + ": " + what);
}

std::string AvError(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// The libav functions take a pointer's address and null it. Each deleter here receives its pointer
// by value, so only that local copy is nulled.
struct InputClose {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

// Returns null on any failure, and the unique_ptr frees a half-configured context on the way out.
// The thread count and packet time base have to be set before avcodec_open2, which configures the
// decoder from them.
CodecPtr OpenDecoder(const AVStream* stream, int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return nullptr;
  context->thread_count = threads;
  context->pkt_timebase = stream->time_base;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

// Reads plane 0 as one byte per pixel, so it needs an 8-bit format with luma in that plane. A
// 1920x1080 frame gives 480 x 270 = 129600 samples; a frame without pixels gives 0, which counts
// as dark.
double MeanLuma(const AVFrame& frame) {
  // Every 4th pixel of every 4th row: plenty for a full-screen flash.
  uint64_t sum = 0, n = 0;
  for (int y = 0; y < frame.height; y += 4) {
    // Rows are linesize bytes apart, which can be more than the width because of padding.
    const uint8_t* row = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
    for (int x = 0; x < frame.width; x += 4) {
      sum += row[x];
      ++n;
    }
  }
  return n ? static_cast<double>(sum) / n : 0;
}

// One character cell: each font pixel is a 2x2 block, read at its mean.
int ReadDigit(const AVFrame& frame, int cellX, int cellY) {
  // Collects the cell row by row, first pixel in the highest bit. The font glyphs below are packed
  // in the same order, so an XOR lines up pixel for pixel.
  uint64_t bits = 0;
  for (int gy = 0; gy < softvexo::kGlyphHeight; ++gy) {
    for (int gx = 0; gx < softvexo::kGlyphWidth; ++gx) {
      const int x = cellX + gx * softvexo::kTextScale, y = cellY + gy * softvexo::kTextScale;
      // The 2x2 block also reads the next column and row, so a cell that runs over the picture's
      // edge is unreadable rather than read out of bounds.
      if (x + 1 >= frame.width || y + 1 >= frame.height) return -1;
      const uint8_t* r0 = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0] + x;
      const uint8_t* r1 = r0 + frame.linesize[0];
      const int mean = (r0[0] + r0[1] + r1[0] + r1[1]) / 4;
      bits = bits << 1 | (mean > 128 ? 1 : 0);
    }
  }
  // Keeps the two smallest distances, since the margin between them decides whether the match is
  // unambiguous. 99 is more than the 64 bits compared can differ by, so '0' is taken as the first
  // candidate.
  int best = -1, bestDistance = 99, second = 99;
  for (char c = '0'; c <= '9'; ++c) {
    const uint8_t* rows = softvexo::Glyph(c);
    // A font row holds its leftmost pixel in bit 4, hence the mask 0x10 moving right.
    uint64_t glyph = 0;
    for (int gy = 0; gy < softvexo::kGlyphHeight; ++gy)
      for (int gx = 0; gx < softvexo::kGlyphWidth; ++gx) glyph = glyph << 1 | ((rows[gy] & (0x10 >> gx)) ? 1 : 0);
    const int distance = __builtin_popcountll(glyph ^ bits);
    if (distance < bestDistance) {
      second = bestDistance;
      bestDistance = distance;
      best = c - '0';
    } else if (distance < second) {
      second = distance;
    }
  }
  // Up to four wrong pixels are tolerated, to allow for coding damage, but a tie is not: distances
  // 4 and 5 give the digit, 3 and 3 give -1, and so do 5 and 9.
  return bestDistance <= 4 && second > bestDistance ? best : -1;
}

// `digits` decimal digits from cell `column` of text line `line`; -1 when
// any of them is unreadable.
int64_t ReadNumber(const AVFrame& frame, int line, int column, int digits) {
  // Digits 0, 4, 2 build 0, 4, 42. One unreadable digit voids the whole number, because a partial
  // value would pass for a real one.
  int64_t number = 0;
  for (int i = 0; i < digits; ++i) {
    const int digit = ReadDigit(frame, softvexo::TextCellX(column + i), softvexo::TextCellY(line));
    if (digit < 0) return -1;
    number = number * 10 + digit;
  }
  return number;
}

int64_t ReadFrameNumber(const AVFrame& frame) {
  return ReadNumber(frame, 0, softvexo::kFrameDigitsColumn, softvexo::kFrameDigits);
}

int64_t ReadCaptureMs(const AVFrame& frame) {
  return ReadNumber(frame, 1, softvexo::kTimeDigitsColumn, softvexo::kTimeDigits);
}

// With a 1/90000 time base, 180000 becomes 2.0 s. A missing timestamp becomes NAN instead of a
// huge false time.
double Seconds(int64_t ts, AVRational timeBase) { return ts == AV_NOPTS_VALUE ? NAN : ts * av_q2d(timeBase); }

// Whether the white stretch that starts at video[onset] is the one that the
// TIME line predicts, were it the steady clock: softvexo flashes a frame
// when its capture instant, captureMs + 0.5, lies in the first kFlashMs of a
// second. So the frame before the onset belongs to the second before, the
// onset and the last white frame to the first kFlashMs of a second, and the
// first dark frame after them to the same second, later. A line on another
// origin passes only when it is off by less than a frame interval. (An
// output that ends within the flash has no dark frame after it to check.)
bool FlashOnTimeLine(const std::vector<VideoFrameInfo>& video, size_t onset) {
  // The caller passes a white frame, so `end` moves at least one past the onset and `end - 1` is
  // the last white frame.
  size_t end = onset;
  while (end < video.size() && video[end].meanLuma > kFlashLuma) ++end;
  if (onset == 0) return false;
  const int64_t before = video[onset - 1].captureMs, first = video[onset].captureMs;
  // Two sentinels are kept apart: -1 is a dark frame whose TIME is unreadable and fails the check,
  // -2 means the output has no such frame and skips that part.
  const int64_t lastWhite = video[end - 1].captureMs, after = end < video.size() ? video[end].captureMs : -2;
  if (before < 0 || first < 0 || lastWhite < 0 || after == -1) return false;
  const int64_t second = first / 1000;
  const int64_t window = softvexo::kFlashMs;
  // For example, 2990 before the onset and 3006 at it give 2 < 3 and a phase of 6 ms; the last
  // white frame must then also fall in second 3, inside the window.
  return before / 1000 < second && first % 1000 < window && lastWhite / 1000 == second &&
         lastWhite % 1000 < window && (after == -2 || (after / 1000 == second && after % 1000 >= window));
}

}  // namespace

MediaAnalysis AnalyseMedia(const std::string& path, bool frameNumbers) {
  AVFormatContext* raw = nullptr;
  int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (r < 0) Fail(path, "avformat_open_input: " + AvError(r));
  // Takes ownership only after a successful open, as avformat_open_input frees the context itself
  // when it fails. `raw` stays in use as a plain view of it.
  std::unique_ptr<AVFormatContext, InputClose> input(raw);
  if ((r = avformat_find_stream_info(raw, nullptr)) < 0) Fail(path, "avformat_find_stream_info: " + AvError(r));
  const int videoIndex = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoIndex < 0) Fail(path, "no video stream");
  const int audioIndex = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVStream* videoStream = raw->streams[videoIndex];
  CodecPtr video = OpenDecoder(videoStream, 2);
  if (!video) Fail(path, "cannot open the video decoder");
  CodecPtr audio;
  const AVStream* audioStream = audioIndex >= 0 ? raw->streams[audioIndex] : nullptr;
  // A file without audio is accepted, but an audio stream that cannot be decoded is an error, so
  // that it is not mistaken for silence.
  if (audioStream && !(audio = OpenDecoder(audioStream, 1))) Fail(path, "cannot open the audio decoder");

  MediaAnalysis media;
  media.width = videoStream->codecpar->width;
  media.height = videoStream->codecpar->height;
  media.hasAudio = audio != nullptr;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());

  bool audioSeen = false;
  // Far enough in the past that the first loud sample always starts a click.
  double lastLoud = -1e9;
  auto takeVideo = [&] {
    // Receives until the decoder has nothing more to give: one packet can yield no frame or
    // several, and emptying it leaves room for the next packet.
    while (avcodec_receive_frame(video.get(), frame.get()) >= 0) {
      VideoFrameInfo info;
      info.time = Seconds(frame->best_effort_timestamp, videoStream->time_base);
      info.meanLuma = MeanLuma(*frame);
      if (frameNumbers) info.frameNumber = ReadFrameNumber(*frame);
      info.captureMs = ReadCaptureMs(*frame);
      media.video.push_back(info);
      av_frame_unref(frame.get());
    }
  };
  auto takeAudio = [&] {
    while (avcodec_receive_frame(audio.get(), frame.get()) >= 0) {
      const double start = Seconds(frame->best_effort_timestamp, audioStream->time_base);
      if (!audioSeen) {
        media.audioStart = start;
        audioSeen = true;
      }
      if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
        const float* left = reinterpret_cast<const float*>(frame->extended_data[0]);
        // Packed samples interleave the channels, so the first channel recurs every nb_channels
        // values; planar audio has it alone in plane 0. Other sample formats yield no clicks.
        const int stride = frame->format == AV_SAMPLE_FMT_FLT ? frame->ch_layout.nb_channels : 1;
        for (int i = 0; i < frame->nb_samples; ++i) {
          if (std::fabs(left[i * stride]) <= kClickLevel) continue;
          const double t = start + static_cast<double>(i) / frame->sample_rate;
          // lastLoud advances on every loud sample, so a burst counts once, at its start. Loud
          // samples from 1.000 to 1.010 s and again at 2.000 s give clicks at 1.000 and 2.000.
          if (t - lastLoud > kQuietSeconds) media.clicks.push_back(t);
          lastLoud = t;
        }
      }
      av_frame_unref(frame.get());
    }
  };

  while (av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == videoIndex) {
      // Counted before decoding, so packets the decoder rejects are included.
      ++media.videoPackets;
      if (avcodec_send_packet(video.get(), packet.get()) >= 0) takeVideo();
    } else if (audio && packet->stream_index == audioIndex) {
      if (avcodec_send_packet(audio.get(), packet.get()) >= 0) takeAudio();
    }
    av_packet_unref(packet.get());
  }
  // A null packet starts draining. Without it, frames still held back for reordering or by decoder
  // threads would be lost from the end.
  avcodec_send_packet(video.get(), nullptr);
  takeVideo();
  if (audio) {
    avcodec_send_packet(audio.get(), nullptr);
    takeAudio();
  }
  // Later code takes neighbours in this vector as neighbours in time. Frames with equal times keep
  // the decoder's order.
  std::stable_sort(media.video.begin(), media.video.end(),
                   [](const VideoFrameInfo& a, const VideoFrameInfo& b) { return a.time < b.time; });
  if (media.video.empty()) Fail(path, "no video frame decoded");
  return media;
}

double FrameRate(const MediaAnalysis& media) {
  if (media.video.size() < 2) return 0;
  const double span = media.video.back().time - media.video.front().time;
  // n frames span n - 1 intervals: 61 frames over 1 s are 60 fps.
  return span > 0 ? (media.video.size() - 1) / span : 0;
}

double MedianFrameInterval(const MediaAnalysis& media) {
  std::vector<double> gaps;
  for (size_t i = 1; i < media.video.size(); ++i) gaps.push_back(media.video[i].time - media.video[i - 1].time);
  if (gaps.empty()) return 0;
  // A full sort is not needed to find the middle element. With an even count this is the upper of
  // the two middle gaps, the third smallest of four, not their average.
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  return gaps[gaps.size() / 2];
}

// Numbers 10, 11, 11, 14 give one repeated and two missing. In 10, unreadable, 12 the jump counts
// one missing, which the unreadable frame cancels at the end.
FrameNumberCheck CheckFrameNumbers(const MediaAnalysis& media) {
  FrameNumberCheck check;
  int64_t previous = -1;
  for (const VideoFrameInfo& frame : media.video) {
    if (frame.frameNumber < 0) {
      ++check.unreadable;
      continue;
    }
    if (check.first < 0) check.first = frame.frameNumber;
    if (previous >= 0) {
      if (frame.frameNumber == previous)
        ++check.repeated;
      else if (frame.frameNumber > previous + 1)
        check.missing += frame.frameNumber - previous - 1;
    }
    previous = frame.frameNumber;
    check.last = frame.frameNumber;
  }
  // Unreadable frames between readable ones are not counted as missing.
  check.missing = std::max<int64_t>(0, check.missing - check.unreadable);
  return check;
}

std::vector<SyncPoint> FlashClickOffsets(const MediaAnalysis& media) {
  std::vector<SyncPoint> points;
  // Starts at 1 because an onset needs a darker frame before it; an output that opens in white
  // gives no point for that flash.
  for (size_t i = 1; i < media.video.size(); ++i) {
    const VideoFrameInfo& frame = media.video[i];
    if (frame.meanLuma <= kFlashLuma || media.video[i - 1].meanLuma > kFlashLuma) continue;
    const double flash = frame.time;
    double best = NAN;
    // A click exactly half a second away is out of reach, and of two equally near ones the earlier
    // stays. A flash without a click is dropped, so there can be fewer points than flashes.
    for (double click : media.clicks)
      if (std::fabs(click - flash) < 0.5 && (std::isnan(best) || std::fabs(click - flash) < std::fabs(best - flash)))
        best = click;
    if (std::isnan(best)) continue;
    SyncPoint p;
    p.flash = flash;
    p.click = best;
    p.flashOffset = flash - best;
    p.captureMs = frame.captureMs;
    p.timed = FlashOnTimeLine(media.video, i);
    if (p.timed) {
      // A flash at 3.020 s with its click at 3.000 and TIME 5016 has flashOffset 0.020 and phase
      // 0.0165, leaving an offset of 0.0035 s.
      p.phase = (static_cast<double>(frame.captureMs % 1000) + 0.5) / 1e3;
      p.offset = p.flashOffset - p.phase;
    }
    points.push_back(p);
  }
  return points;
}

// An untimed point keeps offset 0, which would pull an average towards perfect sync; this tells
// whether `offset` is meaningful throughout.
bool AllTimed(const std::vector<SyncPoint>& points) {
  if (points.empty()) return false;
  for (const SyncPoint& p : points)
    if (!p.timed) return false;
  return true;
}

// Offsets of 0.004 and -0.002 give mean 0.001, meanAbs 0.003 and maxAbs 0.004: opposite signs
// cancel in the mean only. No points give zeros, with count 0 to tell them from perfect sync.
OffsetSummary Summarise(const std::vector<SyncPoint>& points, double SyncPoint::*offset) {
  OffsetSummary s;
  s.count = static_cast<int>(points.size());
  for (const SyncPoint& p : points) {
    const double value = p.*offset;
    s.meanAbs += std::fabs(value);
    s.mean += value;
    s.maxAbs = std::max(s.maxAbs, std::fabs(value));
  }
  if (s.count) {
    s.meanAbs /= s.count;
    s.mean /= s.count;
  }
  return s;
}

}  // namespace lumeno::bench
