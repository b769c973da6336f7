// softvexo/encode: the encoder and the bitstreams it hands out, with the
// RGB to 4:2:0 conversion that only the encoder uses (rgb_to_yuv). It takes
// the captures' frames, so it includes video's frame.h and surface_params.h;
// nothing in video or audio includes encode.
//
// The encoder (VEXO_IID_IENCODE, EncodeService): H.264 through libx264 and
// HEVC through libx265, both behind libavcodec.
//
// Behaviour:
// - EncodeFrameInit resolves the parameters (zeros are filled from the
//   preset, see Resolve) and opens the codec; GetEncodeParams then reports
//   the effective values.
// - The encoded picture is the destination rectangle of the input surface
//   (inputWidth x inputHeight, destinationRect 0 = all of it), rounded down
//   to even sizes. A frame whose surface has another size is scaled from its
//   own destination rectangle into the picture instead. libswscale converts
//   BGR4, RGB4 and NV12 to 4:2:0.
// - EncodeFrame encodes synchronously (under a lock) and queues what the
//   codec gives back, so a bitstream is ready as soon as EncodeFrame
//   returns unless the codec holds frames back (B-frames, look-ahead) or
//   encoder_delay=K holds the first K back. 0 means the frame was taken and
//   its bitstream will come, at the latest after EndSequence; -10 means it
//   was not taken (more than 512 bitstreams wait to be collected).
// - GetBitstream gives the oldest ready bitstream or -10. EndSequence
//   flushes the codec; everything queued is then ready. EncodeFrame after
//   EndSequence: VEXO_STATUS_WRONG_STATE.
// - Bitstreams: one access unit each, Annex B, starting with an access unit
//   delimiter; key frames carry SPS/PPS (and VPS) in-band. PTS is the
//   frame's capture time (raised by one tick when it would not rise); DTS
//   the codec's decoding time; both 90 kHz.
// - GetBitstream may run on another thread than EncodeFrame/EndSequence.
// - fail=Op:s for Op in EncodeFrameInit, EncodeFrame, GetBitstream,
//   EndSequence, EncodeFrameShutdown, GetEncodeParams, QueryInterface.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "core/core.h"
#include "core/factory.h"
#include "core/measured_object.h"
#include "encode/band_pool.h"
#include "encode/bitstream.h"
#include "encode/rgb_to_yuv.h"
#include "video/frame.h"
#include "video/surface_params.h"

namespace softvexo {
namespace {

constexpr uint32_t kGopInfinite = 65535;
constexpr size_t kMaxWaiting = 512;

// What a preset fills in where the caller left 0.
struct PresetDefaults {
  double bitsPerPixel;      // bit rate = width * height * fps * this
  uint32_t rateControl;
  double peakFactor;        // VBR peak = bit rate * this
  double vbvSeconds;        // VBV buffer = bit rate * this
  double gopSeconds;
  uint32_t frameRate;
  uint32_t bFrames;
  uint32_t refFrames;
  uint32_t profile;         // AVC
  uint8_t qp;               // CQP quantiser of P frames
  const char* x264Preset;
  const char* x264Tune;     // null: none
  const char* x265Preset;
  const char* x265Tune;
  bool lowLatency;          // slice threads, no frame delay
};

// 0 is "no preset": the caller normally fills everything; what it leaves
// out follows game streaming.
const PresetDefaults& DefaultsFor(uint32_t preset) {
  static const PresetDefaults kPresets[] = {
      // none
      {0.05, VEXO_RATE_CONTROL_VBR, 1.5, 1.0, 2, 30, 0, 1, VEXO_PROFILE_AVC_HIGH, 23, "superfast", "zerolatency",
       "ultrafast", "zerolatency", true},
      // recording: quality first, latency does not matter
      {0.10, VEXO_RATE_CONTROL_VBR, 2.0, 2.0, 4, 60, 2, 3, VEXO_PROFILE_AVC_HIGH, 20, "veryfast", nullptr,
       "superfast", nullptr, false},
      // game streaming: steady rate, no B-frames, low latency
      {0.05, VEXO_RATE_CONTROL_CBR, 1.0, 1.0, 2, 60, 0, 1, VEXO_PROFILE_AVC_HIGH, 23, "superfast", "zerolatency",
       "ultrafast", "zerolatency", true},
      // cloud gaming: lowest latency, a VBV of a quarter second
      {0.06, VEXO_RATE_CONTROL_CBR, 1.0, 0.25, 2, 60, 0, 1, VEXO_PROFILE_AVC_CONSTRAINED_HIGH, 23, "superfast",
       "zerolatency", "ultrafast", "zerolatency", true},
      // remote desktop: sharp text and still pictures at a lower rate
      {0.08, VEXO_RATE_CONTROL_VBR, 2.0, 1.0, 4, 30, 0, 2, VEXO_PROFILE_AVC_HIGH, 20, "veryfast",
       "stillimage,zerolatency", "ultrafast", "zerolatency", true},
  };
  return kPresets[preset <= 4 ? preset : 0];
}

bool IsAvcProfile(uint32_t profile) {
  return profile == VEXO_PROFILE_AVC_BASELINE || profile == VEXO_PROFILE_AVC_MAIN || profile == VEXO_PROFILE_AVC_HIGH ||
         profile == VEXO_PROFILE_AVC_CONSTRAINED_BASELINE || profile == VEXO_PROFILE_AVC_CONSTRAINED_HIGH;
}

// HEVC is always encoded as Main; that is what GetEncodeParams reports.
constexpr uint32_t kHevcMainProfile = 1;

uint8_t ClampQp(int qp) { return uint8_t(std::clamp(qp, 0, 51)); }

AVPixelFormat PixelFormatOf(uint32_t fourcc) {
  if (fourcc == VEXO_FOURCC_BGR4) return AV_PIX_FMT_BGRA;
  if (fourcc == VEXO_FOURCC_RGB4) return AV_PIX_FMT_RGBA;
  return AV_PIX_FMT_NV12;
}

// The input's format and size, and the encoded size: the destination
// rectangle, even.
[[nodiscard]] int32_t ResolvePicture(const EncodeParams& p, EncodeParams* e) {
  if (p.codec != VEXO_CODEC_AVC && p.codec != VEXO_CODEC_HEVC) return VEXO_STATUS_INVALID_ARGUMENT;
  if (p.presetId > 4) return VEXO_STATUS_INVALID_ARGUMENT;
  if (!Core::FromObject(p.core)) return VEXO_STATUS_INVALID_ARGUMENT;
  if (p.inputFourcc == 0) return VEXO_STATUS_INVALID_ARGUMENT;
  if (!IsSupportedFourcc(p.inputFourcc)) return VEXO_STATUS_UNSUPPORTED;
  if (p.inputWidth < 16 || p.inputHeight < 16 || p.inputWidth > kMaxSurfaceSide || p.inputHeight > kMaxSurfaceSide)
    return VEXO_STATUS_INVALID_ARGUMENT;
  // A rectangle outside the input leaves nothing to encode.
  const std::optional<VexoRect> box = ResolveRect(p.destinationRect, p.inputWidth, p.inputHeight);
  if (!box) return VEXO_STATUS_INVALID_ARGUMENT;
  e->destinationRect = *box;
  if (p.inputFourcc == VEXO_FOURCC_NV12) e->destinationRect.x &= ~1, e->destinationRect.y &= ~1;
  e->destinationRect.width &= ~1;
  e->destinationRect.height &= ~1;
  if (e->destinationRect.width < 16 || e->destinationRect.height < 16) return VEXO_STATUS_INVALID_ARGUMENT;
  return VEXO_STATUS_OK;
}

// The frame rate, the rate control with its bit rates and buffer, and the
// quantisers.
[[nodiscard]] int32_t ResolveRate(const PresetDefaults& d, EncodeParams* e) {
  if (e->frameRate == 0) e->frameRate = d.frameRate;
  if (e->frameRate > 240) return VEXO_STATUS_OUT_OF_RANGE;
  if (e->rateControl == 0) e->rateControl = d.rateControl;
  if (e->rateControl < VEXO_RATE_CONTROL_CBR || e->rateControl > VEXO_RATE_CONTROL_CQP)
    return VEXO_STATUS_INVALID_ARGUMENT;
  if (e->bitrateKbps == 0) {
    double kbps = double(e->destinationRect.width) * e->destinationRect.height * e->frameRate * d.bitsPerPixel / 1000;
    e->bitrateKbps = std::clamp(uint32_t(std::lround(kbps / 100) * 100), 500u, 100000u);
  }
  if (e->maxBitrateKbps == 0)
    e->maxBitrateKbps = e->rateControl == VEXO_RATE_CONTROL_CBR ? e->bitrateKbps
                                                                  : uint32_t(e->bitrateKbps * d.peakFactor);
  if (e->rateControl == VEXO_RATE_CONTROL_CBR) e->maxBitrateKbps = e->bitrateKbps;
  if (e->maxBitrateKbps < e->bitrateKbps) return VEXO_STATUS_INVALID_ARGUMENT;
  if (e->vbvBufferKbits == 0) e->vbvBufferKbits = std::max(1u, uint32_t(e->maxBitrateKbps * d.vbvSeconds));
  if (e->rateControl == VEXO_RATE_CONTROL_CQP) {
    if (e->qpP == 0) e->qpP = e->qpI ? e->qpI : d.qp;
    if (e->qpI == 0) e->qpI = ClampQp(e->qpP - 3);
    if (e->qpB == 0) e->qpB = ClampQp(e->qpP + 2);
    if (e->qpI > 51 || e->qpP > 51 || e->qpB > 51) return VEXO_STATUS_OUT_OF_RANGE;
  }
  if (e->maxQp == 0) e->maxQp = 51;
  if (e->minQp > e->maxQp || e->maxQp > 51) return VEXO_STATUS_OUT_OF_RANGE;
  return VEXO_STATUS_OK;
}

// The GOP, references, profile, B-frames and colour range.
[[nodiscard]] int32_t ResolveStructure(const PresetDefaults& d, EncodeParams* e) {
  if (e->gopSize == 0) e->gopSize = std::max(1u, uint32_t(std::lround(d.gopSeconds * e->frameRate)));
  if (e->refFrames == 0) e->refFrames = d.refFrames;
  if (e->refFrames > 16) return VEXO_STATUS_OUT_OF_RANGE;

  if (e->codec == VEXO_CODEC_AVC) {
    if (e->profile == 0) e->profile = d.profile;
    if (!IsAvcProfile(e->profile)) return VEXO_STATUS_INVALID_ARGUMENT;
  } else {
    e->profile = kHevcMainProfile;
  }
  const bool noBFrames = e->profile == VEXO_PROFILE_AVC_BASELINE || e->profile == VEXO_PROFILE_AVC_CONSTRAINED_BASELINE ||
                         e->profile == VEXO_PROFILE_AVC_CONSTRAINED_HIGH;
  if (e->bFrames == 0) e->bFrames = d.bFrames;
  if (noBFrames || e->gopSize == 1) e->bFrames = 0;
  if (e->bFrames > 16) return VEXO_STATUS_OUT_OF_RANGE;
  if (e->colorRange == 0) e->colorRange = 2;
  if (e->colorRange > 2) return VEXO_STATUS_INVALID_ARGUMENT;
  // Temporal layers are not available in software; 0 says so.
  e->temporalScalability = 0;
  return VEXO_STATUS_OK;
}

// Checks `p` and fills its zeros into `e`.
[[nodiscard]] int32_t Resolve(const EncodeParams& p, EncodeParams* e) {
  *e = p;
  if (int32_t status = ResolvePicture(p, e)) return status;
  const PresetDefaults& d = DefaultsFor(p.presetId);
  if (int32_t status = ResolveRate(d, e)) return status;
  return ResolveStructure(d, e);
}

// A codec's private parameters, "key=value:key=value".
class OptionList {
 public:
  void Add(const std::string& item) { text_ += (text_.empty() ? "" : ":") + item; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

class Encoder final : public MeasuredObject {
 public:
  explicit Encoder(const Controls& controls)
      : MeasuredObject(kTable, VEXO_IID_IENCODE, controls,
                       {VEXO_STATISTIC_TYPE::TOTAL_ENCODE, VEXO_STATISTIC_TYPE::ONLY_ENCODE_OPERATION,
                        VEXO_STATISTIC_TYPE::FIRST_CHUNK_ENCODING, VEXO_STATISTIC_TYPE::PROCESSING}) {}

  ~Encoder() override {
    Close();
    ReleaseReady();
  }

  [[nodiscard]] int32_t EncodeFrameInit(const EncodeParams* params) {
    int32_t scripted = controls_.FailStatus("EncodeFrameInit");
    if (scripted < 0) return scripted;
    if (!params) return VEXO_STATUS_NULL_POINTER;
    std::lock_guard<std::mutex> guard(codecMutex_);
    if (initialised_) return VEXO_STATUS_ALREADY_INITIALIZED;
    EncodeParams effective;
    if (int32_t status = Resolve(*params, &effective)) return status;
    if (int32_t status = Open(effective)) {
      Close();
      return status;
    }
    params_ = effective;
    core_ = ShareObject(effective.core);
    lastPts_ = -1;
    firstFrameAt_.reset();
    firstChunkDone_ = false;
    {
      std::lock_guard<std::mutex> queue(queueMutex_);
      ended_ = false;
    }
    initialised_ = true;
    return scripted;
  }

  [[nodiscard]] int32_t EncodeFrame(VexoObject* object) {
    const auto start = Clock::now();
    int32_t scripted = controls_.FailStatus("EncodeFrame");
    if (scripted < 0) return scripted;
    std::lock_guard<std::mutex> guard(codecMutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    if (!object) return VEXO_STATUS_NULL_POINTER;
    Frame* frame = Frame::FromObject(object);
    if (!frame) return VEXO_STATUS_INVALID_ARGUMENT;
    {
      std::lock_guard<std::mutex> queue(queueMutex_);
      if (ended_) return VEXO_STATUS_WRONG_STATE;
      if (ready_.size() >= std::max<size_t>(kMaxWaiting, controls_.encoderDelay + 16u)) return VEXO_STATUS_NOT_READY;
    }
    if (!firstFrameAt_) firstFrameAt_ = start;

    if (av_frame_make_writable(picture_) < 0) return VEXO_STATUS_OUT_OF_MEMORY;
    if (!Convert(*frame)) return VEXO_STATUS_FAIL;
    int64_t pts = std::max<int64_t>(frame->timestamp(), lastPts_ + 1);
    lastPts_ = pts;
    picture_->pts = pts;
    frameIndexByPts_[pts] = frame->index();
    const auto encoding = Clock::now();
    stats_->Record(VEXO_STATISTIC_TYPE::PROCESSING, Milliseconds(encoding - start));

    int ret = avcodec_send_frame(context_, picture_);
    if (ret < 0) {
      frameIndexByPts_.erase(pts);
      return VEXO_STATUS_FAIL;
    }
    if (int32_t status = Drain()) return status;
    const auto done = Clock::now();
    stats_->Record(VEXO_STATISTIC_TYPE::ONLY_ENCODE_OPERATION, Milliseconds(done - encoding));
    stats_->Record(VEXO_STATISTIC_TYPE::TOTAL_ENCODE, Milliseconds(done - start));
    return scripted;
  }

  [[nodiscard]] int32_t GetBitstream(VexoObject** bitstream) {
    int32_t scripted = controls_.FailStatus("GetBitstream");
    if (scripted < 0) return scripted;
    if (!bitstream) return VEXO_STATUS_NULL_POINTER;
    *bitstream = nullptr;
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    std::lock_guard<std::mutex> queue(queueMutex_);
    // encoder_delay=K keeps the newest K back until the end of the sequence.
    const bool ready = ended_ ? !ready_.empty() : ready_.size() > controls_.encoderDelay;
    if (!ready) return VEXO_STATUS_NOT_READY;
    *bitstream = ready_.front();
    ready_.pop_front();
    return scripted;
  }

  [[nodiscard]] int32_t EndSequence() {
    int32_t scripted = controls_.FailStatus("EndSequence");
    if (scripted < 0) return scripted;
    std::lock_guard<std::mutex> guard(codecMutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    {
      std::lock_guard<std::mutex> queue(queueMutex_);
      if (ended_) return scripted;
    }
    if (avcodec_send_frame(context_, nullptr) < 0) return VEXO_STATUS_FAIL;
    int32_t status = Drain();
    std::lock_guard<std::mutex> queue(queueMutex_);
    ended_ = true;
    return status ? status : scripted;
  }

  // Closes the codec; bitstreams not collected are dropped. The encoder can
  // be initialised again.
  [[nodiscard]] int32_t EncodeFrameShutdown() {
    int32_t scripted = controls_.FailStatus("EncodeFrameShutdown");
    if (scripted < 0) return scripted;
    std::lock_guard<std::mutex> guard(codecMutex_);
    Close();
    ReleaseReady();
    return scripted;
  }

  [[nodiscard]] int32_t GetEncodeParams(EncodeParams* params) {
    int32_t scripted = controls_.FailStatus("GetEncodeParams");
    if (scripted < 0) return scripted;
    if (!params) return VEXO_STATUS_NULL_POINTER;
    std::lock_guard<std::mutex> guard(codecMutex_);
    if (!initialised_) return VEXO_STATUS_NOT_INITIALIZED;
    *params = params_;
    return scripted;
  }

  static const VexoProc kTable[];

 private:
  [[nodiscard]] int32_t Open(const EncodeParams& e) {
    const bool avc = e.codec == VEXO_CODEC_AVC;
    const PresetDefaults& d = DefaultsFor(e.presetId);
    const AVCodec* codec = avcodec_find_encoder_by_name(avc ? "libx264" : "libx265");
    if (!codec) return VEXO_STATUS_UNSUPPORTED;
    context_ = avcodec_alloc_context3(codec);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!context_ || !picture_ || !packet_) return VEXO_STATUS_OUT_OF_MEMORY;

    SetPictureAndRate(e);
    SetThreads(d);
    OptionList extra = QuantiserOptions(e);
    if (avc) {
      SetX264Options(e, d, extra);
    } else {
      SetX265Options(e, d, extra);
    }
    if (avcodec_open2(context_, codec, nullptr) < 0) return VEXO_STATUS_INVALID_ARGUMENT;
    return AllocatePicture();
  }

  // The codec's picture, colours, timing, GOP, quantiser bounds and rate.
  void SetPictureAndRate(const EncodeParams& e) {
    width_ = uint32_t(e.destinationRect.width);
    height_ = uint32_t(e.destinationRect.height);
    const bool full = e.colorRange == 1;
    AVCodecContext* c = context_;
    c->width = int(width_);
    c->height = int(height_);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;  // what libswscale's default matrix is
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    c->time_base = AVRational{1, 90000};
    c->framerate = AVRational{int(e.frameRate), 1};
    c->gop_size = int(e.gopSize);
    c->max_b_frames = int(e.bFrames);
    c->refs = int(e.refFrames);
    c->qmin = e.minQp;
    c->qmax = e.maxQp;
    c->flags |= AV_CODEC_FLAG_CLOSED_GOP;  // every key frame an IDR
    if (e.level) c->level = int(e.level);
    if (e.slices) c->slices = int(e.slices);
    if (e.rateControl != VEXO_RATE_CONTROL_CQP) {
      c->bit_rate = int64_t(e.bitrateKbps) * 1000;
      c->rc_max_rate = int64_t(e.maxBitrateKbps) * 1000;
      c->rc_buffer_size = int(std::min<int64_t>(int64_t(e.vbvBufferKbits) * 1000, INT32_MAX));
    }
  }

  // The codec's threads (encoder_threads, else up to four), which the
  // conversion's bands follow too.
  void SetThreads(const PresetDefaults& d) {
    const uint32_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const int threads = int(controls_.encoderThreads ? controls_.encoderThreads : std::min(4u, hardware));
    threads_ = threads;
    // Frame threads delay the output by a frame each: low latency takes slices.
    context_->thread_count = threads;
    context_->thread_type = d.lowLatency ? FF_THREAD_SLICE : FF_THREAD_FRAME;
  }

  static OptionList QuantiserOptions(const EncodeParams& e) {
    OptionList extra;
    if (e.rateControl == VEXO_RATE_CONTROL_CQP) {
      extra.Add("qp=" + std::to_string(e.qpP));
      extra.Add("ipratio=" + Format("%.3f", std::pow(2.0, (int(e.qpP) - int(e.qpI)) / 6.0)));
      extra.Add("pbratio=" + Format("%.3f", std::pow(2.0, (int(e.qpB) - int(e.qpP)) / 6.0)));
    }
    return extra;
  }

  static std::string KeyInterval(const EncodeParams& e) {
    return e.gopSize >= kGopInfinite ? "infinite" : std::to_string(e.gopSize);
  }

  void SetX264Options(const EncodeParams& e, const PresetDefaults& d, OptionList& extra) {
    AVCodecContext* c = context_;
    av_opt_set(c->priv_data, "preset", d.x264Preset, 0);
    if (d.x264Tune) av_opt_set(c->priv_data, "tune", d.x264Tune, 0);
    const char* profile = e.profile == VEXO_PROFILE_AVC_BASELINE || e.profile == VEXO_PROFILE_AVC_CONSTRAINED_BASELINE
                              ? "baseline"
                              : e.profile == VEXO_PROFILE_AVC_MAIN ? "main" : "high";
    av_opt_set(c->priv_data, "profile", profile, 0);
    extra.Add("log=0");  // errors only; x264's chatter would reach the caller's stderr
    extra.Add("aud=1");
    extra.Add("scenecut=0");  // key frames exactly every GOP
    extra.Add("keyint=" + KeyInterval(e));
    extra.Add("bframes=" + std::to_string(e.bFrames));
    if (e.rateControl == VEXO_RATE_CONTROL_CBR) extra.Add("nal-hrd=cbr");
    if (e.gopSize >= kGopInfinite) c->gop_size = -1;
    av_opt_set(c->priv_data, "x264-params", extra.text().c_str(), 0);
  }

  void SetX265Options(const EncodeParams& e, const PresetDefaults& d, OptionList& extra) {
    AVCodecContext* c = context_;
    av_opt_set(c->priv_data, "preset", d.x265Preset, 0);
    if (d.x265Tune) av_opt_set(c->priv_data, "tune", d.x265Tune, 0);
    c->thread_count = d.lowLatency ? 1 : 0;  // x265 takes this as frame threads
    extra.Add("log-level=error");
    extra.Add("sao=1");  // x265 3.5 leaks its SAO buffers when a preset turns SAO off
    extra.Add("aud=1");
    extra.Add("repeat-headers=1");
    extra.Add("scenecut=0");
    extra.Add("keyint=" + std::string(e.gopSize >= kGopInfinite ? "-1" : KeyInterval(e)));
    extra.Add("min-keyint=" + std::to_string(e.gopSize >= kGopInfinite ? 1 : e.gopSize));
    extra.Add("bframes=" + std::to_string(e.bFrames));
    extra.Add("pools=" + std::to_string(threads_));
    if (e.level) extra.Add("level-idc=" + Format("%.1f", e.level / 10.0));
    if (e.rateControl == VEXO_RATE_CONTROL_CBR) extra.Add("strict-cbr=1");
    if (e.rateControl == VEXO_RATE_CONTROL_CQP) c->bit_rate = 0;
    av_opt_set(c->priv_data, "x265-params", extra.text().c_str(), 0);
  }

  // picture_'s buffers, in the opened codec's size and range.
  [[nodiscard]] int32_t AllocatePicture() {
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = context_->width;
    picture_->height = context_->height;
    picture_->color_range = context_->color_range;
    if (av_frame_get_buffer(picture_, 0) < 0) return VEXO_STATUS_OUT_OF_MEMORY;
    return VEXO_STATUS_OK;
  }

  void Close() {
    avcodec_free_context(&context_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    FreeScalers();
    scalerKey_ = {};
    frameIndexByPts_.clear();
    ReleaseObject(core_);
    core_ = nullptr;
    initialised_ = false;
  }

  void ReleaseReady() {
    std::lock_guard<std::mutex> queue(queueMutex_);
    for (VexoObject* object : ready_) ReleaseObject(object);
    ready_.clear();
  }

  // How a frame is converted: in `bands` horizontal bands of `bandRows`
  // rows (the last takes the rest), by our own loop or by libswscale.
  struct ConversionPlan {
    VexoRect from{};  // the part of the surface that is converted
    int bands = 1;
    int32_t bandRows = 0;
    int range = 0;  // 1: full range
    bool sourceYuv = false;
    bool ownLoop = false;
  };

  // The frame into picture_: the encoder's rectangle of a surface of the
  // input size, or else the frame's own rectangle, scaled. A conversion
  // without scaling runs in horizontal bands on several threads (at 1080p
  // it costs as much as the codec otherwise): the pool's helpers.
  bool Convert(const Frame& frame) {
    const Surface& s = frame.surface();
    const std::optional<ConversionPlan> plan = PlanConversion(s);
    if (!plan) return false;
    if (!plan->ownLoop && !PrepareScalers(s.fourcc, *plan)) return false;
    return bandPool_.Run(plan->bands, [&](int band) { return ConvertBand(s, *plan, band); });
  }

  // The plan for surface `s`; none when it has nothing to convert.
  std::optional<ConversionPlan> PlanConversion(const Surface& s) const {
    const bool inputSized = s.width == params_.inputWidth && s.height == params_.inputHeight;
    const VexoRect box = params_.destinationRect;  // a copy: the field is unaligned
    ConversionPlan plan;
    VexoRect& from = plan.from;
    from = inputSized ? box : s.content;
    from = ClampRect(from, s.width, s.height);
    if (s.fourcc == VEXO_FOURCC_NV12) from.x &= ~1, from.y &= ~1;
    if (IsEmpty(from) || !s.memory) return std::nullopt;

    const bool sameSize = uint32_t(from.width) == width_ && uint32_t(from.height) == height_;
    plan.bands = sameSize ? std::clamp(int(height_ / 128), 1, std::min(threads_, 4)) : 1;
    plan.range = params_.colorRange == 1 ? 1 : 0;
    plan.sourceYuv = s.fourcc == VEXO_FOURCC_NV12;
    plan.bandRows = plan.bands == 1 ? int32_t(height_) : int32_t(height_ / uint32_t(plan.bands)) & ~1;
    // Same-size RGB, the common case, takes our own loop; the rest swscale.
    plan.ownLoop = sameSize && !plan.sourceYuv;
    return plan;
  }

  // One libswscale context a band, made anew when the source's format,
  // size, range or banding changes.
  bool PrepareScalers(uint32_t fourcc, const ConversionPlan& plan) {
    const VexoRect& from = plan.from;
    const ScalerKey key{fourcc, from.width, from.height, plan.range, plan.bands};
    if (!scalers_.empty() && key == scalerKey_) return true;
    FreeScalers();
    for (int i = 0; i < plan.bands; ++i) {
      const int32_t rows = i == plan.bands - 1 ? from.height - i * plan.bandRows : plan.bandRows;
      const int32_t outRows = plan.bands == 1 ? int32_t(height_) : rows;
      SwsContext* scaler = sws_getContext(from.width, rows, PixelFormatOf(fourcc), int(width_), outRows,
                                          AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!scaler) {
        FreeScalers();
        return false;
      }
      // Captured NV12 is limited range; RGB becomes what the stream says.
      const int* matrix = sws_getCoefficients(SWS_CS_ITU601);
      sws_setColorspaceDetails(scaler, matrix, plan.sourceYuv ? 0 : 1, matrix, plan.range, 0, 1 << 16, 1 << 16);
      scalers_.push_back(scaler);
    }
    scalerKey_ = key;
    return true;
  }

  // Band `i` of surface `s` into the same rows of picture_.
  bool ConvertBand(const Surface& s, const ConversionPlan& plan, int i) const {
    const VexoRect& from = plan.from;
    const int32_t y0 = i * plan.bandRows;
    const int32_t rows = i == plan.bands - 1 ? from.height - y0 : plan.bandRows;
    const int32_t sy = from.y + y0;
    const uint8_t* src[4] = {nullptr, nullptr, nullptr, nullptr};
    int srcStride[4] = {int(s.pitch), 0, 0, 0};
    if (plan.sourceYuv) {
      src[0] = s.Plane0() + size_t(sy) * s.pitch + from.x;
      src[1] = s.Plane1() + size_t(sy / 2) * s.pitch + from.x;
      srcStride[1] = int(s.pitch);
    } else {
      src[0] = s.Plane0() + size_t(sy) * s.pitch + size_t(from.x) * 4;
    }
    uint8_t* dst[4] = {picture_->data[0] + size_t(y0) * picture_->linesize[0],
                       picture_->data[1] + size_t(y0 / 2) * picture_->linesize[1],
                       picture_->data[2] + size_t(y0 / 2) * picture_->linesize[2], nullptr};
    if (plan.ownLoop) {
      const PlanarPicture out{{dst[0], dst[1], dst[2]},
                              {picture_->linesize[0], picture_->linesize[1], picture_->linesize[2]}};
      RgbToI420(src[0], int(s.pitch), from.width, rows, s.fourcc == VEXO_FOURCC_BGR4, plan.range == 1, out);
      return true;
    }
    return sws_scale(scalers_[size_t(i)], src, srcStride, 0, rows, dst, picture_->linesize) > 0;
  }

  void FreeScalers() {
    for (SwsContext* scaler : scalers_) sws_freeContext(scaler);
    scalers_.clear();
  }

  // Moves every packet the codec has into the ready queue.
  [[nodiscard]] int32_t Drain() {
    for (;;) {
      int ret = avcodec_receive_packet(context_, packet_);
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return VEXO_STATUS_OK;
      if (ret < 0) return VEXO_STATUS_FAIL;
      EncodedPicture picture;
      picture.data.assign(packet_->data, packet_->data + packet_->size);
      picture.key = packet_->flags & AV_PKT_FLAG_KEY;
      picture.pts = uint64_t(std::max<int64_t>(packet_->pts, 0));
      picture.dts = packet_->dts == AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
      size_t statsSize = 0;
      if (const uint8_t* stats = av_packet_get_side_data(packet_, AV_PKT_DATA_QUALITY_STATS, &statsSize);
          stats && statsSize >= 4) {
        uint32_t quality = uint32_t(stats[0]) | uint32_t(stats[1]) << 8 | uint32_t(stats[2]) << 16 |
                           uint32_t(stats[3]) << 24;
        picture.averageQp = uint64_t(std::lround(double(quality) / FF_QP2LAMBDA));
      }
      if (auto it = frameIndexByPts_.find(packet_->pts); it != frameIndexByPts_.end()) {
        picture.frameIndex = it->second;
        frameIndexByPts_.erase(it);
      }
      av_packet_unref(packet_);
      if (firstFrameAt_ && !firstChunkDone_) {
        firstChunkDone_ = true;
        stats_->Record(VEXO_STATISTIC_TYPE::FIRST_CHUNK_ENCODING, Milliseconds(Clock::now() - *firstFrameAt_));
      }
      VexoObject* bitstream = NewBitstream(std::move(picture), controls_);
      std::lock_guard<std::mutex> queue(queueMutex_);
      ready_.push_back(bitstream);
    }
  }

  struct ScalerKey {
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    int range = 0;
    int bands = 0;
    bool operator==(const ScalerKey&) const = default;
  };

  std::mutex codecMutex_;  // taken before queueMutex_
  std::atomic<bool> initialised_{false};
  EncodeParams params_{};
  VexoObject* core_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<SwsContext*> scalers_;
  ScalerKey scalerKey_;
  int threads_ = 1;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int64_t lastPts_ = -1;
  std::map<int64_t, uint64_t> frameIndexByPts_;
  std::optional<Clock::time_point> firstFrameAt_;
  bool firstChunkDone_ = false;

  std::mutex queueMutex_;
  std::deque<VexoObject*> ready_;
  bool ended_ = false;

  // Last: its helpers are joined first when the encoder is destroyed.
  BandPool bandPool_;
};

const VexoProc Encoder::kTable[] = {
    SV_UNKNOWN_ENTRIES(Encoder),
    SV_ENTRY(Encoder::EncodeFrameInit),      // 3
    SV_ENTRY(Encoder::EncodeFrame),          // 4
    SV_ENTRY(Encoder::GetBitstream),         // 5
    SV_ENTRY(Encoder::EndSequence),          // 6
    SV_ENTRY(Encoder::EncodeFrameShutdown),  // 7
    SV_ENTRY(Encoder::GetEncodeParams),      // 8
};
static_assert(std::size(Encoder::kTable) == vexo::EncodeService::kEntries);

}  // namespace

[[nodiscard]] int32_t CreateEncoder(const Controls& controls, VexoObject** out) {
  *out = NewObject<Encoder>(controls);
  return VEXO_STATUS_OK;
}

}  // namespace softvexo
