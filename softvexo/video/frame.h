// Frames: the surfaces that captures hand out, the Frame objects around
// them (FrameService), the conversion of a rendered picture into a surface,
// and the pacing that decides when a capture's next frame is due.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/controls.h"
#include "core/object.h"
#include "video/picture.h"

struct SwsContext;

namespace softvexo {

using Clock = std::chrono::steady_clock;

// The SDK's 90 kHz time line: the steady clock (CLOCK_MONOTONIC, the
// performance counter of Lumeno's POSIX platform layer) counted from its
// zero, at 90 kHz. The audio captures' times are that clock in nanoseconds
// (audio/tone.h), so picture and sound share one clock, as the SDK's do.
int64_t Ticks90k(Clock::time_point t);

inline bool IsSupportedFourcc(uint32_t fourcc) {
  return fourcc == VEXO_FOURCC_BGR4 || fourcc == VEXO_FOURCC_RGB4 || fourcc == VEXO_FOURCC_NV12;
}

// Pixel memory of one surface, 64-byte aligned for the converters.
struct SurfaceMemory {
  explicit SurfaceMemory(size_t bytes);
  ~SurfaceMemory();
  SurfaceMemory(const SurfaceMemory&) = delete;
  SurfaceMemory& operator=(const SurfaceMemory&) = delete;
  uint8_t* data = nullptr;
  size_t size = 0;
};

// Recycles surface memory: 1080p surfaces are 8 MB, and fresh pages cost
// more than the copy that fills them.
class SurfacePool : public std::enable_shared_from_this<SurfacePool> {
 public:
  std::shared_ptr<SurfaceMemory> Acquire(size_t bytes);

 private:
  void Recycle(SurfaceMemory* memory);
  std::mutex lock_;
  std::vector<std::unique_ptr<SurfaceMemory>> free_;
};

// One frame's pixels in a capture's output format. Every plane has `pitch`
// bytes per row; NV12's chroma plane follows the luma plane.
struct Surface {
  uint32_t fourcc = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;
  VexoRect content{};  // the destination rectangle
  std::shared_ptr<SurfaceMemory> memory;

  uint8_t* Plane0() const { return memory ? memory->data : nullptr; }
  uint8_t* Plane1() const {
    return memory && fourcc == VEXO_FOURCC_NV12 ? memory->data + size_t(pitch) * height : nullptr;
  }
};

// Allocates a surface from `pool` (its content rectangle left empty).
Surface NewSurface(SurfacePool& pool, uint32_t fourcc, uint32_t width, uint32_t height);

// Converts the `source` part of a BGRA picture into the `destination` part
// of a surface (scaled, in the surface's format); the rest of the surface is
// black. Keeps its scaler between calls. Not thread-safe.
class SurfaceWriter {
 public:
  SurfaceWriter() = default;
  ~SurfaceWriter();
  SurfaceWriter(const SurfaceWriter&) = delete;
  SurfaceWriter& operator=(const SurfaceWriter&) = delete;

  bool Write(const Picture& picture, VexoRect source, Surface& surface, VexoRect destination);

 private:
  SwsContext* scaler_ = nullptr;
};

// Rectangle helpers. A rectangle with a width of 0 means "all of it".
VexoRect WholeRect(uint32_t width, uint32_t height);
// The part of `r` inside width x height (empty when none).
VexoRect ClampRect(VexoRect r, uint32_t width, uint32_t height);
bool IsEmpty(const VexoRect& r);
bool operator==(const VexoRect& a, const VexoRect& b);
// NV12 keeps chroma in 2x2 blocks: offsets down to even, sizes at least 2.
VexoRect EvenRect(VexoRect r);
// `content` (w x h) fitted into `box` with its aspect kept, at the box's top
// left; never enlarged unless `upscale`.
VexoRect FitRect(uint32_t width, uint32_t height, VexoRect box, bool upscale);

// The Frame object (FrameService: Lock, Unlock, GetTimestamp, GetFrameIndex).
class Frame final : public ObjectBase {
 public:
  // `controls` script Lock and Unlock (the frame counts its own calls).
  Frame(Surface surface, int64_t timestamp, uint64_t index, const Controls& controls);

  // The Frame behind `object`, or null when it is not one of softvexo's.
  static Frame* FromObject(VexoObject* object);

  const Surface& surface() const { return surface_; }
  int64_t timestamp() const { return timestamp_; }
  uint64_t index() const { return index_; }

  [[nodiscard]] int32_t Lock(FrameInfo* info, uint32_t flags);
  [[nodiscard]] int32_t Unlock();
  [[nodiscard]] int32_t GetTimestamp(int64_t* timestamp);
  [[nodiscard]] int32_t GetFrameIndex(uint64_t* index);

  static const VexoProc kTable[];

 private:
  Surface surface_;
  int64_t timestamp_;
  uint64_t index_;
  const Controls controls_;
  std::mutex lock_;
  uint32_t locks_ = 0;
};

// When a capture's next frame is due. The source (a game, a display)
// presents frame n at origin + n / sourceFps. Without a fixed rate, a grab
// takes the newest frame it has not delivered yet, or waits for the next
// one. With a fixed rate, frames leave at slot k = start + k / rate, each
// showing the source frame current at its slot: a source frame shown twice
// is a dub, source frames never shown are skips. A caller who is late gets
// the slots it missed, one a grab without waiting, each stamped with its
// slot's time, so a stream at a fixed rate keeps every slot through a slow
// first key frame or a busy moment. Slots older than kCatchUp are lost: the
// cadence restarts from the current slot rather than deliver a stall's
// worth of stale frames at once, or let a caller that cannot keep up fall
// ever further behind the clock (its last frame would then lie that far
// before its stop, and the sound read up to the stop run on past the
// picture). In a cadence's first second the window is kStartCatchUp: the
// encoder's first key frame and its start-up may hold the caller up for
// longer (at 1080p, once in five runs, more than 100 ms). The first frame
// of a cadence (after the start or a change of rate) is never more than an
// interval late: slots before the first grab are not missed ones.
class FramePacer {
 public:
  static constexpr std::chrono::milliseconds kCatchUp{100};
  static constexpr std::chrono::milliseconds kStartCatchUp{500};

  struct Plan {
    bool possible = false;        // false: the source presents nothing
    Clock::time_point due;        // when the frame may be delivered
    Clock::time_point stamp;      // its capture time
    uint64_t sourceFrame = 0;
    uint64_t slot = 0;
    bool dub = false;
    uint64_t skips = 0;
  };

  void Start(Clock::time_point origin, uint32_t sourceFps);
  // rate = numerator / denominator frames per second; 0 turns it off.
  void SetFixedRate(uint32_t numerator, uint32_t denominator, Clock::time_point now);
  bool fixed() const { return rateNumerator_ != 0; }
  uint32_t sourceFps() const { return sourceFps_; }
  // The interval of the cadence that grabs follow.
  Clock::duration Interval() const;

  Plan Next(Clock::time_point now) const;
  void Commit(const Plan& plan);

 private:
  Clock::time_point SourceTime(uint64_t frame) const;
  uint64_t SourceFrameAt(Clock::time_point t) const;
  Clock::time_point SlotTime(uint64_t slot) const;

  Clock::time_point origin_{};
  uint32_t sourceFps_ = 0;
  uint32_t rateNumerator_ = 0;
  uint32_t rateDenominator_ = 0;
  Clock::time_point slotOrigin_{};
  uint64_t nextSlot_ = 0;
  int64_t lastFrame_ = -1;
};

// Milliseconds between two instants, for the statistics.
inline double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace softvexo
