#include "common/elementary_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace lumeno::bench {

namespace {

constexpr int64_t kClockRate = 90000;
constexpr const char* kSidecarMagic = "lumeno-bench-es 1";

std::string AvError(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("elementary stream: " + what); }

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Small, fast and reproducible: the same stream on every machine.
class XorShift {
 public:
  explicit XorShift(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  uint64_t state_;
};

// A picture that keeps an encoder busy the way a game does: a detailed
// background that scrolls (cheap with motion search), shapes that move
// across it, and a patch of fresh noise every frame (no prediction helps),
// so the rate control, not the content, sets the bit rate.
class SyntheticPicture {
 public:
  SyntheticPicture(int width, int height) : width_(width), height_(height), texture_(kTexture * kTexture) {
    XorShift random(0x5eed1234abcdULL);
    for (auto& v : texture_) v = static_cast<uint8_t>(16 + random.Next() % 220);
    // Smooth it a little so that it reads as texture rather than pure noise.
    std::vector<uint8_t> smooth(texture_.size());
    for (int y = 0; y < kTexture; ++y)
      for (int x = 0; x < kTexture; ++x) {
        const int sum = texture_[y * kTexture + x] + texture_[y * kTexture + (x + 1) % kTexture] +
                        texture_[((y + 1) % kTexture) * kTexture + x] +
                        texture_[((y + 1) % kTexture) * kTexture + (x + 1) % kTexture];
        smooth[y * kTexture + x] = static_cast<uint8_t>(sum / 4);
      }
    texture_.swap(smooth);
  }

  void Draw(AVFrame* frame, int index) {
    uint8_t* luma = frame->data[0];
    const int stride = frame->linesize[0];
    const int dx = index * 3, dy = index * 2;
    for (int y = 0; y < height_; ++y) {
      const uint8_t* row = &texture_[((y + dy) % kTexture) * kTexture];
      uint8_t* out = luma + y * stride;
      for (int x = 0; x < width_; ++x) out[x] = row[(x + dx) % kTexture];
    }
    // Moving blocks, each with its own flat shade.
    for (int b = 0; b < 8; ++b) {
      const int size = height_ / 8;
      const int x0 = (b * 237 + index * (4 + b)) % std::max(1, width_ - size);
      const int y0 = (b * 131 + index * (2 + b % 3)) % std::max(1, height_ - size);
      const uint8_t shade = static_cast<uint8_t>(40 + b * 25);
      for (int y = y0; y < y0 + size; ++y) std::memset(luma + y * stride + x0, shade, size);
    }
    // Fresh noise: a patch of a sixteenth of the picture.
    const int pw = width_ / 4, ph = height_ / 4;
    const int px = (index * 8) % std::max(1, width_ - pw), py = height_ / 2;
    for (int y = py; y < std::min(height_, py + ph); ++y) {
      uint8_t* out = luma + y * stride + px;
      for (int x = 0; x < pw; x += 8) {
        uint64_t r = noise_.Next();
        for (int k = 0; k < 8 && x + k < pw; ++k, r >>= 8) out[x + k] = static_cast<uint8_t>(96 + (r & 63));
      }
    }
    // Chroma: slow colour drift.
    for (int plane = 1; plane <= 2; ++plane) {
      uint8_t* chroma = frame->data[plane];
      const int cstride = frame->linesize[plane];
      for (int y = 0; y < (height_ + 1) / 2; ++y)
        for (int x = 0; x < (width_ + 1) / 2; ++x)
          chroma[y * cstride + x] = static_cast<uint8_t>(128 + ((x + y * plane + index) & 63) - 32);
    }
  }

 private:
  static constexpr int kTexture = 2048;
  int width_, height_;
  std::vector<uint8_t> texture_;
  XorShift noise_{0x0ddba11ULL};
};

std::string SidecarHeader(const StreamRecipe& recipe) { return std::string(kSidecarMagic) + " " + recipe.Name(); }

std::filesystem::path StreamPath(const StreamRecipe& recipe, const std::filesystem::path& dir) {
  return dir / (recipe.Name() + (recipe.codec == "hevc" ? ".hevc" : ".h264"));
}

std::filesystem::path SidecarPath(const StreamRecipe& recipe, const std::filesystem::path& dir) {
  return dir / (recipe.Name() + ".au.txt");
}

// Reads the cached stream; false when it is missing or does not match.
bool ReadCached(const StreamRecipe& recipe, const std::filesystem::path& dir, ElementaryStream& es) {
  std::ifstream sidecar(SidecarPath(recipe, dir));
  std::string header;
  if (!sidecar || !std::getline(sidecar, header) || header != SidecarHeader(recipe)) return false;
  std::vector<AccessUnit> units;
  AccessUnit u;
  int key = 0;
  while (sidecar >> u.offset >> u.size >> u.pts >> u.dts >> key) {
    u.key = key != 0;
    units.push_back(u);
  }
  if (units.size() != static_cast<size_t>(recipe.frames)) return false;

  std::ifstream stream(StreamPath(recipe, dir), std::ios::binary);
  if (!stream) return false;
  std::error_code error;
  const uintmax_t fileSize = std::filesystem::file_size(StreamPath(recipe, dir), error);
  if (error) return false;
  std::vector<uint8_t> bytes(fileSize);
  if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(fileSize))) return false;
  uint64_t expected = 0;
  for (const AccessUnit& unit : units) {
    if (unit.offset != expected) return false;
    expected += unit.size;
  }
  if (expected != bytes.size()) return false;

  es.recipe = recipe;
  es.path = StreamPath(recipe, dir);
  es.bytes = std::move(bytes);
  es.units = std::move(units);
  return true;
}

void Generate(const StreamRecipe& recipe, const std::filesystem::path& dir) {
  const char* encoderName = recipe.codec == "hevc" ? "libx265" : "libx264";
  const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
  if (!encoder) Fail(std::string("no encoder ") + encoderName);
  std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(encoder));
  if (!context) Fail("cannot allocate the encoder");
  AVCodecContext* c = context.get();
  c->width = recipe.width;
  c->height = recipe.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, recipe.fps};
  c->framerate = AVRational{recipe.fps, 1};
  c->gop_size = recipe.gop;
  c->max_b_frames = 0;
  c->bit_rate = recipe.bitRate;
  c->rc_max_rate = recipe.bitRate;
  c->rc_buffer_size = static_cast<int>(recipe.bitRate);  // one second of VBV, as streaming uses
  // No AV_CODEC_FLAG_GLOBAL_HEADER: parameter sets travel in-band on key frames.
  av_opt_set(c->priv_data, "preset", recipe.preset.c_str(), 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  if (recipe.codec == "hevc")
    av_opt_set(c->priv_data, "x265-params", "aud=1:repeat-headers=1:log-level=error", 0);
  else
    av_opt_set_int(c->priv_data, "aud", 1, 0);
  int result = avcodec_open2(c, encoder, nullptr);
  if (result < 0) Fail(std::string("cannot open ") + encoderName + ": " + AvError(result));

  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!frame || !packet) Fail("out of memory");
  frame->format = c->pix_fmt;
  frame->width = c->width;
  frame->height = c->height;
  if ((result = av_frame_get_buffer(frame.get(), 0)) < 0) Fail("no frame buffer: " + AvError(result));

  std::filesystem::create_directories(dir);
  const std::filesystem::path streamTmp = StreamPath(recipe, dir).string() + ".tmp";
  const std::filesystem::path sidecarTmp = SidecarPath(recipe, dir).string() + ".tmp";
  std::ofstream stream(streamTmp, std::ios::binary | std::ios::trunc);
  std::ofstream sidecar(sidecarTmp, std::ios::trunc);
  if (!stream || !sidecar) Fail("cannot write to " + dir.string());
  sidecar << SidecarHeader(recipe) << "\n";

  uint64_t offset = 0;
  int written = 0;
  auto drain = [&] {
    for (;;) {
      const int r = avcodec_receive_packet(c, packet.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) Fail("encoding failed: " + AvError(r));
      const int64_t pts = av_rescale_q(packet->pts, c->time_base, AVRational{1, kClockRate});
      const int64_t dts = av_rescale_q(packet->dts, c->time_base, AVRational{1, kClockRate});
      stream.write(reinterpret_cast<const char*>(packet->data), packet->size);
      sidecar << offset << ' ' << packet->size << ' ' << pts << ' ' << dts << ' '
              << ((packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0) << '\n';
      offset += packet->size;
      ++written;
      av_packet_unref(packet.get());
    }
  };

  SyntheticPicture picture(recipe.width, recipe.height);
  for (int i = 0; i < recipe.frames; ++i) {
    if ((result = av_frame_make_writable(frame.get())) < 0) Fail("frame not writable: " + AvError(result));
    picture.Draw(frame.get(), i);
    frame->pts = i;
    if ((result = avcodec_send_frame(c, frame.get())) < 0) Fail("encoding failed: " + AvError(result));
    drain();
  }
  avcodec_send_frame(c, nullptr);
  drain();
  if (written != recipe.frames)
    Fail("the encoder gave " + std::to_string(written) + " access units for " + std::to_string(recipe.frames) +
         " frames");
  stream.close();
  sidecar.close();
  if (!stream || !sidecar) Fail("cannot write to " + dir.string());
  std::filesystem::rename(streamTmp, StreamPath(recipe, dir));
  std::filesystem::rename(sidecarTmp, SidecarPath(recipe, dir));
}

}  // namespace

std::string StreamRecipe::Name() const {
  std::ostringstream name;
  name << codec << '_' << width << 'x' << height << '_' << fps << "fps_" << bitRate / 1000 << "k_g" << gop << '_'
       << preset << '_' << frames << 'f';
  return name.str();
}

std::filesystem::path DefaultCacheDir() { return LUMENO_BENCH_CACHE_DIR; }

ElementaryStream LoadElementaryStream(const StreamRecipe& recipe, const std::filesystem::path& cacheDir) {
  ElementaryStream es;
  if (ReadCached(recipe, cacheDir, es)) return es;
  std::fprintf(stderr, "# making %s in %s (once)\n", recipe.Name().c_str(), cacheDir.string().c_str());
  Generate(recipe, cacheDir);
  if (!ReadCached(recipe, cacheDir, es)) Fail("the stream just made in " + cacheDir.string() + " does not read back");
  return es;
}

}  // namespace lumeno::bench
