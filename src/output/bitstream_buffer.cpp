// The hand-over of the elementary stream: the encode thread appends frames
// with FFputBsData, the demuxer reads them back through ReadElementaryStream;
// both go through the output's access-unit queue.
#include "output/ffrtmp.h"
#include "output/ffrtmp_state.h"

namespace lumeno {

int32_t FFrtmp::FFputBsData(const void* data, uint64_t size, int64_t dts, int64_t pts) {
  if (!data) return -2;
  if (size == 0 || size > kMaxFrameBytes) return -45;
  State& s = *state_;
  if (!s.outputReady) return -104;

  switch (s.queue.Push(data, size, TimestampPair{dts, pts})) {
    case AccessUnitQueue::PushResult::kAccepted:
      return 0;
    case AccessUnitQueue::PushResult::kEnded:
      return -104;
    case AccessUnitQueue::PushResult::kStopped:
    case AccessUnitQueue::PushResult::kNoMemory:
      return -17;
  }
  return -17;
}

int FFrtmp::ReadElementaryStream(void* opaque, uint8_t* destination, int size) {
  State& s = *static_cast<State*>(opaque);
  if (size <= 0) return AVERROR(EINVAL);
  const uint64_t count = s.queue.Read(destination, static_cast<uint64_t>(size));
  // 0 would mean "nothing yet" to FFmpeg, which would then call again at once.
  return count > 0 ? static_cast<int>(count) : AVERROR_EOF;
}

}  // namespace lumeno
