/*
 * Encodes a painted picture sequence into H.264 or HEVC access units with libavcodec, and can grow
 * a unit with filler. Both encoding functions go through QuietEncode, which sets the log level
 * around Encode. Encode opens the encoder, then paints, sends and drains picture by picture, and
 * flushes at the end. One frame and one packet are reused for the whole run.
 */
#include "output/es_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace lumeno::test {

namespace {

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// The casts wrap values modulo 256, so the pattern keeps moving at any index: with index 20 the
// third plane starts at 64 - 100 = -36, stored as 220. The chroma planes have half the size in
// both directions.
void Paint(AVFrame& frame, int index) {
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      frame.data[0][y * frame.linesize[0] + x] = static_cast<uint8_t>(x + y + index * 3);
  for (int y = 0; y < frame.height / 2; ++y)
    for (int x = 0; x < frame.width / 2; ++x) {
      frame.data[1][y * frame.linesize[1] + x] = static_cast<uint8_t>(128 + y + index * 2);
      frame.data[2][y * frame.linesize[2] + x] = static_cast<uint8_t>(64 + x - index * 5);
    }
}

void Drain(AVCodecContext& context, AVPacket& packet, std::vector<TimedAccessUnit>& units) {
  // A non-zero result ends the loop: ordinarily the encoder wants another frame or, after the
  // flush, has no more packets.
  while (avcodec_receive_packet(&context, &packet) == 0) {
    // The bytes are copied because the unref below gives up the packet's buffer.
    units.push_back({AccessUnit(packet.data, packet.data + packet.size), packet.pts, packet.dts});
    av_packet_unref(&packet);
  }
}

std::vector<TimedAccessUnit> Encode(AVCodecID codecId, int count, int width, int height, bool bFrames);

std::vector<TimedAccessUnit> QuietEncode(AVCodecID codecId, int count, int width, int height, bool bFrames) {
  // The encoders' statistics are noise in test logs.
  const int level = av_log_get_level();
  // The level is global to libavutil, so the caller's value is put back after encoding.
  av_log_set_level(AV_LOG_ERROR);
  std::vector<TimedAccessUnit> units = Encode(codecId, count, width, height, bFrames);
  av_log_set_level(level);
  return units;
}

}  // namespace

std::vector<AccessUnit> EncodeAccessUnits(AVCodecID codecId, int count, int width, int height) {
  std::vector<AccessUnit> units;
  // Without B-frames decoding order is presentation order, so the times can be dropped.
  for (TimedAccessUnit& unit : QuietEncode(codecId, count, width, height, false)) units.push_back(std::move(unit.data));
  return units;
}

std::vector<TimedAccessUnit> EncodeWithBFrames(AVCodecID codecId, int count) {
  return QuietEncode(codecId, count, 320, 240, true);
}

namespace {

std::vector<TimedAccessUnit> Encode(AVCodecID codecId, int count, int width, int height, bool bFrames) {
  std::vector<TimedAccessUnit> units;
  const bool hevc = codecId == AV_CODEC_ID_HEVC;
  const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
  if (!codec) return units;
  std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one frame, which lets the loop below use the picture's index as its PTS.
  context->time_base = AVRational{1, 30};
  context->framerate = AVRational{30, 1};
  context->gop_size = 30;
  context->max_b_frames = bFrames ? 3 : 0;
  // x264's ultrafast preset and the zero-latency tuning both turn B-frames off.
  av_opt_set(context->priv_data, "preset", bFrames ? "veryfast" : "ultrafast", 0);
  if (!bFrames) av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  // libx265 takes these settings as one string; b-adapt=0 fixes the B-frame pattern instead of
  // letting the content decide.
  if (hevc) {
    av_opt_set(context->priv_data, "x265-params",
               bFrames ? "aud=1:repeat-headers=1:log-level=error:bframes=3:b-adapt=0"
                       : "aud=1:repeat-headers=1:log-level=error",
               0);
  } else {
    av_opt_set_int(context->priv_data, "aud", 1, 0);
  }
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return units;

  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return units;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  for (int i = 0; i < count; ++i) {
    // The encoder may still hold the last picture's buffer; this gives the frame a new one in that
    // case, so painting cannot change a queued picture.
    if (av_frame_make_writable(frame.get()) < 0) return {};
    Paint(*frame, i);
    frame->pts = i;
    if (avcodec_send_frame(context.get(), frame.get()) < 0) return {};
    Drain(*context, *packet, units);
  }
  // A null frame starts the flush; pictures held back for reordering come out only now.
  avcodec_send_frame(context.get(), nullptr);
  Drain(*context, *packet, units);
  return units;
}

}  // namespace

void PadAccessUnit(AccessUnit& unit, size_t size, AVCodecID codec) {
  const bool hevc = codec == AV_CODEC_ID_HEVC;
  const size_t header = hevc ? 6 : 5;  // start code and NAL header
  // The smallest growth is 6 bytes for H.264 and 7 for HEVC; below that the unit stays as it is.
  // Growing an H.264 unit from 100 to 110 bytes leaves a payload of 110 - 100 - 5 - 1 = 4.
  if (size < unit.size() + header + 1) return;
  const size_t payload = size - unit.size() - header - 1;
  unit.insert(unit.end(), {0, 0, 0, 1});
  if (hevc) {
    unit.insert(unit.end(), {38 << 1, 1});  // FD_NUT
  } else {
    unit.push_back(12);  // filler data
  }
  // Runs of 0xFF cannot imitate a start code, so no emulation prevention bytes are needed.
  unit.insert(unit.end(), payload, 0xFF);
  unit.push_back(0x80);  // stop bit
}

}  // namespace lumeno::test
