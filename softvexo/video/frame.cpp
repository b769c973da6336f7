#include "video/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace softvexo {
namespace {

constexpr size_t kPoolKeep = 8;

uint32_t BytesPerPixel(uint32_t fourcc) { return fourcc == VEXO_FOURCC_NV12 ? 1 : 4; }

AVPixelFormat PixelFormatOf(uint32_t fourcc) {
  if (fourcc == VEXO_FOURCC_BGR4) return AV_PIX_FMT_BGRA;
  if (fourcc == VEXO_FOURCC_RGB4) return AV_PIX_FMT_RGBA;
  return AV_PIX_FMT_NV12;
}

// Black in the surface's format, on rows [y0, y1) and columns [x0, x1).
void FillBlack(Surface& s, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  if (x0 >= x1 || y0 >= y1) return;
  uint8_t* p0 = s.Plane0();
  if (s.fourcc == VEXO_FOURCC_NV12) {
    for (uint32_t y = y0; y < y1; ++y) std::memset(p0 + size_t(y) * s.pitch + x0, 16, x1 - x0);
    uint8_t* p1 = s.Plane1();
    uint32_t cx0 = x0 & ~1u, cx1 = std::min((x1 + 1) & ~1u, s.pitch);
    for (uint32_t y = y0 / 2; y < (y1 + 1) / 2; ++y) std::memset(p1 + size_t(y) * s.pitch + cx0, 128, cx1 - cx0);
    return;
  }
  const uint8_t black[4] = {0, 0, 0, 255};  // the same bytes in BGRA and RGBA
  for (uint32_t y = y0; y < y1; ++y) {
    uint8_t* row = p0 + size_t(y) * s.pitch;
    for (uint32_t x = x0; x < x1; ++x) std::memcpy(row + size_t(x) * 4, black, 4);
  }
}

}  // namespace

int64_t Ticks90k(Clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  if (ns < 0) ns = 0;
  return ns / 1000 * 9 / 100;  // µs * 90000 / 1e6
}

SurfaceMemory::SurfaceMemory(size_t bytes) : data(static_cast<uint8_t*>(av_malloc(bytes))), size(data ? bytes : 0) {}
SurfaceMemory::~SurfaceMemory() { av_free(data); }

std::shared_ptr<SurfaceMemory> SurfacePool::Acquire(size_t bytes) {
  std::unique_ptr<SurfaceMemory> memory;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if ((*it)->size == bytes) {
        memory = std::move(*it);
        free_.erase(it);
        break;
      }
    }
  }
  if (!memory) {
    memory = std::make_unique<SurfaceMemory>(bytes);
    if (!memory->data) return nullptr;
  }
  std::weak_ptr<SurfacePool> pool = weak_from_this();
  return std::shared_ptr<SurfaceMemory>(memory.release(), [pool](SurfaceMemory* m) {
    if (auto p = pool.lock())
      p->Recycle(m);
    else
      delete m;
  });
}

void SurfacePool::Recycle(SurfaceMemory* memory) {
  std::unique_ptr<SurfaceMemory> owned(memory);
  std::lock_guard<std::mutex> guard(lock_);
  if (free_.size() >= kPoolKeep) free_.erase(free_.begin());
  free_.push_back(std::move(owned));
}

Surface NewSurface(SurfacePool& pool, uint32_t fourcc, uint32_t width, uint32_t height) {
  Surface s;
  s.fourcc = fourcc;
  s.width = width;
  s.height = height;
  s.pitch = (width * BytesPerPixel(fourcc) + 63) & ~63u;
  size_t rows = height;
  if (fourcc == VEXO_FOURCC_NV12) rows += (height + 1) / 2;
  // Slack after the last row for the scaler's vector stores.
  s.memory = pool.Acquire(size_t(s.pitch) * rows + 256);
  return s;
}

SurfaceWriter::~SurfaceWriter() { sws_freeContext(scaler_); }

bool SurfaceWriter::Write(const Picture& picture, VexoRect source, Surface& surface, VexoRect destination) {
  if (!surface.memory) return false;
  if (surface.fourcc == VEXO_FOURCC_NV12) destination = EvenRect(destination);
  destination = ClampRect(destination, surface.width, surface.height);
  source = ClampRect(source, picture.width, picture.height);
  surface.content = destination;
  if (IsEmpty(destination) || IsEmpty(source)) {
    FillBlack(surface, 0, 0, surface.width, surface.height);
    return true;
  }

  const uint32_t dx = uint32_t(destination.x), dy = uint32_t(destination.y);
  const uint32_t dw = uint32_t(destination.width), dh = uint32_t(destination.height);
  // The border goes black after the picture: the scaler may write a few
  // bytes past the end of its rows.
  auto border = [&] {
    FillBlack(surface, 0, 0, surface.width, dy);
    FillBlack(surface, 0, dy + dh, surface.width, surface.height);
    FillBlack(surface, 0, dy, dx, dy + dh);
    FillBlack(surface, dx + dw, dy, surface.width, dy + dh);
  };

  const uint8_t* from = picture.Row(uint32_t(source.y)) + size_t(source.x) * 4;
  const size_t fromPitch = size_t(picture.width) * 4;
  if (surface.fourcc == VEXO_FOURCC_BGR4 && source.width == destination.width &&
      source.height == destination.height) {
    for (uint32_t y = 0; y < dh; ++y)
      std::memcpy(surface.Plane0() + size_t(dy + y) * surface.pitch + size_t(dx) * 4, from + y * fromPitch,
                  size_t(dw) * 4);
    border();
    return true;
  }

  scaler_ = sws_getCachedContext(scaler_, source.width, source.height, AV_PIX_FMT_BGRA, int(dw), int(dh),
                                 PixelFormatOf(surface.fourcc), SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler_) return false;
  const uint8_t* srcData[4] = {from, nullptr, nullptr, nullptr};
  int srcStride[4] = {int(fromPitch), 0, 0, 0};
  uint8_t* dstData[4] = {nullptr, nullptr, nullptr, nullptr};
  int dstStride[4] = {int(surface.pitch), 0, 0, 0};
  if (surface.fourcc == VEXO_FOURCC_NV12) {
    dstData[0] = surface.Plane0() + size_t(dy) * surface.pitch + dx;
    dstData[1] = surface.Plane1() + size_t(dy / 2) * surface.pitch + dx;
    dstStride[1] = int(surface.pitch);
  } else {
    dstData[0] = surface.Plane0() + size_t(dy) * surface.pitch + size_t(dx) * 4;
  }
  const bool scaled = sws_scale(scaler_, srcData, srcStride, 0, source.height, dstData, dstStride) > 0;
  border();
  return scaled;
}

VexoRect WholeRect(uint32_t width, uint32_t height) { return VexoRect{0, 0, int32_t(width), int32_t(height)}; }

VexoRect ClampRect(VexoRect r, uint32_t width, uint32_t height) {
  int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
  int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width, width);
  int64_t y1 = std::min<int64_t>(int64_t(r.y) + r.height, height);
  if (r.width <= 0 || r.height <= 0 || x1 <= x0 || y1 <= y0) return VexoRect{0, 0, 0, 0};
  return VexoRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

bool IsEmpty(const VexoRect& r) { return r.width <= 0 || r.height <= 0; }

bool operator==(const VexoRect& a, const VexoRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

VexoRect EvenRect(VexoRect r) {
  int32_t x = r.x & ~1, y = r.y & ~1;
  int32_t w = std::max(2, (r.width + (r.x - x)) & ~1), h = std::max(2, (r.height + (r.y - y)) & ~1);
  return VexoRect{x, y, w, h};
}

VexoRect FitRect(uint32_t width, uint32_t height, VexoRect box, bool upscale) {
  if (width == 0 || height == 0 || IsEmpty(box)) return VexoRect{box.x, box.y, 0, 0};
  if (!upscale && width <= uint32_t(box.width) && height <= uint32_t(box.height))
    return VexoRect{box.x, box.y, int32_t(width), int32_t(height)};
  double scale = std::min(double(box.width) / width, double(box.height) / height);
  return VexoRect{box.x, box.y, std::max(1, int32_t(width * scale)), std::max(1, int32_t(height * scale))};
}

// ---------------------------------------------------------------------------

Frame::Frame(Surface surface, int64_t timestamp, uint64_t index, const Controls& controls)
    : ObjectBase(kTable), surface_(std::move(surface)), timestamp_(timestamp), index_(index), controls_(controls) {}

Frame* Frame::FromObject(VexoObject* object) { return ObjectOf<Frame>(object); }

int32_t Frame::Lock(FrameInfo* info, uint32_t /*flags*/) {
  const int32_t scripted = controls_.FailStatus("Lock");
  if (scripted < 0) return scripted;
  if (!info) return VEXO_STATUS_NULL_POINTER;
  *info = FrameInfo{};
  info->fourcc = surface_.fourcc;
  info->width = surface_.width;
  info->height = surface_.height;
  info->cropWidth = uint32_t(surface_.content.width);
  info->cropHeight = uint32_t(surface_.content.height);
  info->pitch = surface_.pitch;
  if (surface_.fourcc == VEXO_FOURCC_RGB4) {
    info->rgb4 = surface_.Plane0();
  } else {
    info->plane0 = surface_.Plane0();
    info->plane1 = surface_.Plane1();
  }
  info->timestamp = timestamp_;
  info->frameIndex = index_;
  std::lock_guard<std::mutex> guard(lock_);
  ++locks_;
  return scripted;
}

int32_t Frame::Unlock() {
  const int32_t scripted = controls_.FailStatus("Unlock");
  if (scripted < 0) return scripted;
  std::lock_guard<std::mutex> guard(lock_);
  if (locks_ == 0) return VEXO_STATUS_WRONG_STATE;
  --locks_;
  return scripted;
}

int32_t Frame::GetTimestamp(int64_t* timestamp) {
  if (!timestamp) return VEXO_STATUS_NULL_POINTER;
  *timestamp = timestamp_;
  return VEXO_STATUS_OK;
}

int32_t Frame::GetFrameIndex(uint64_t* index) {
  if (!index) return VEXO_STATUS_NULL_POINTER;
  *index = index_;
  return VEXO_STATUS_OK;
}

const VexoProc Frame::kTable[] = {
    SV_UNKNOWN_ENTRIES(Frame),
    SV_ENTRY(Frame::Lock),           // 3
    SV_ENTRY(Frame::Unlock),         // 4
    SV_ENTRY(Frame::GetTimestamp),   // 5
    SV_ENTRY(Frame::GetFrameIndex),  // 6
};
static_assert(std::size(Frame::kTable) == vexo::FrameService::kEntries);

// ---------------------------------------------------------------------------

void FramePacer::Start(Clock::time_point origin, uint32_t sourceFps) {
  origin_ = origin;
  sourceFps_ = sourceFps;
  lastFrame_ = -1;
  slotOrigin_ = origin;
  nextSlot_ = 0;
}

void FramePacer::SetFixedRate(uint32_t numerator, uint32_t denominator, Clock::time_point now) {
  if (numerator == 0 || denominator == 0) numerator = denominator = 0;
  if (numerator == rateNumerator_ && denominator == rateDenominator_) return;
  rateNumerator_ = numerator;
  rateDenominator_ = denominator;
  slotOrigin_ = std::max(now, origin_);
  nextSlot_ = 0;
}

Clock::duration FramePacer::Interval() const {
  long double seconds = fixed() ? (long double)rateDenominator_ / rateNumerator_
                                : (sourceFps_ ? 1.0L / sourceFps_ : 0.0L);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<long double>(seconds));
}

// Instants round up to the nanosecond, so that the frame current at an
// instant is always the one presented at it.
Clock::time_point FramePacer::SourceTime(uint64_t frame) const {
  return origin_ + std::chrono::nanoseconds(int64_t((frame * 1000000000ull + sourceFps_ - 1) / sourceFps_));
}

uint64_t FramePacer::SourceFrameAt(Clock::time_point t) const {
  if (t <= origin_) return 0;
  uint64_t ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t - origin_).count());
  return ns * sourceFps_ / 1000000000ull;
}

Clock::time_point FramePacer::SlotTime(uint64_t slot) const {
  long double ns = std::ceil((long double)slot * rateDenominator_ * 1e9L / rateNumerator_);
  return slotOrigin_ + std::chrono::nanoseconds(int64_t(ns));
}

FramePacer::Plan FramePacer::Next(Clock::time_point now) const {
  Plan plan;
  if (sourceFps_ == 0) return plan;
  plan.possible = true;
  if (!fixed()) {
    uint64_t newest = SourceFrameAt(now);
    if (int64_t(newest) > lastFrame_) {
      plan.sourceFrame = newest;
      plan.due = now;
    } else {
      plan.sourceFrame = uint64_t(lastFrame_ + 1);
      plan.due = SourceTime(plan.sourceFrame);
    }
    plan.stamp = SourceTime(plan.sourceFrame);
    return plan;
  }
  plan.slot = nextSlot_;
  Clock::time_point t = SlotTime(plan.slot);
  const bool firstSecond = uint64_t(nextSlot_) * rateDenominator_ < rateNumerator_;
  const Clock::duration window = firstSecond ? Clock::duration(kStartCatchUp) : Clock::duration(kCatchUp);
  // The cadence's first frame is never stamped in the past: what the caller
  // did before its first grab (connecting to a server, say) is no lateness.
  const Clock::duration tolerance = nextSlot_ == 0 ? Interval() : std::max<Clock::duration>(Interval(), window);
  if (now > t + tolerance) {
    long double late = std::chrono::duration<long double>(now - slotOrigin_).count();
    plan.slot = uint64_t(late * rateNumerator_ / rateDenominator_);
    t = SlotTime(plan.slot);
  }
  plan.due = plan.stamp = t;
  plan.sourceFrame = SourceFrameAt(t);
  if (lastFrame_ >= 0) {
    plan.dub = int64_t(plan.sourceFrame) == lastFrame_;
    if (int64_t(plan.sourceFrame) > lastFrame_ + 1) plan.skips = plan.sourceFrame - uint64_t(lastFrame_) - 1;
  }
  return plan;
}

void FramePacer::Commit(const Plan& plan) {
  lastFrame_ = std::max<int64_t>(lastFrame_, int64_t(plan.sourceFrame));
  if (fixed()) nextSlot_ = plan.slot + 1;
}

}  // namespace softvexo
