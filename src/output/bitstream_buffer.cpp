// The hand-over of the elementary stream: the encode thread appends frames
// with FFputBsData, the demuxer reads them back through ReadElementaryStream.
#include <algorithm>
#include <cstring>
#include <new>

#include "output/ffrtmp.h"
#include "output/ffrtmp_state.h"
#include "output/time_scale.h"
#include "platform/clock.h"

namespace lumeno {

namespace {

constexpr int64_t kSdkClockRate = 90000;

// The raw H.264 parser ends an access unit only when it sees the NAL header
// of the next unit's first NAL. The SDK starts every access unit with an
// access-unit delimiter; so once a frame that starts with one has been
// appended, the next delimiter's start code and header byte are appended
// too and taken off the next frame: the bytes are the same, but each frame
// leaves the demuxer as soon as it has arrived, not one frame later.
constexpr uint8_t kDelimiterStart[] = {0x00, 0x00, 0x00, 0x01, 0x09};
constexpr uint64_t kDelimiterStartBytes = sizeof kDelimiterStart;
// Completes a marked delimiter when the next frame does not start with
// one: primary_pic_type 7 (any slice type) and the stop bit.
constexpr uint8_t kDelimiterPayload = 0xF0;

bool StartsWithDelimiter(const void* data, uint64_t size) {
  return size > kDelimiterStartBytes && std::memcmp(data, kDelimiterStart, kDelimiterStartBytes) == 0;
}

// Doubles until `size` fits, keeping every byte so that the read position
// and the unread count stay valid.
bool Grow(BitstreamBuffer& buffer, uint64_t size) {
  uint64_t capacity = buffer.capacity * 2;
  while (capacity < size) capacity *= 2;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[capacity]);
  if (!data) return false;
  std::memcpy(data.get(), buffer.data.get(), buffer.capacity);
  buffer.data = std::move(data);
  buffer.capacity = capacity;
  return true;
}

}  // namespace

int32_t FFrtmp::FFputBsData(const void* data, uint64_t size, int64_t dts, int64_t pts) {
  if (!data) return -2;
  if (size == 0 || size > kMaxFrameBytes) return -45;
  State& s = *state_;
  if (!s.outputReady) return -104;

  const int64_t frequency = platform::PerformanceFrequency();
  const TimestampPair pair{ScaleTruncate(dts, frequency, kSdkClockRate), ScaleTruncate(pts, frequency, kSdkClockRate)};

  int32_t status = 0;
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(s.bufferLock);
    BitstreamBuffer* buffer = s.bitstreamBuffer.get();
    if (!buffer || s.inputEnded) return -104;
    // Only this producer changes the mark, so it holds while we wait.
    const bool delimited = StartsWithDelimiter(data, size);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint64_t count = size;
    bool complete = false;  // the marked delimiter needs its payload byte
    if (s.accessUnitEndMarked) {
      if (delimited) {
        bytes += kDelimiterStartBytes;
        count -= kDelimiterStartBytes;
      } else {
        complete = true;
      }
    }
    const uint64_t appended = count + (complete ? 1 : 0) + (delimited ? kDelimiterStartBytes : 0);
    if (!s.outputStopped.Raised() && buffer->available + appended > buffer->capacity) {
      // Grow only for a frame larger than the whole buffer; otherwise wait
      // for the reader, so the encoder runs no faster than the output.
      if (appended > buffer->capacity && !Grow(*buffer, appended)) return -17;
      // inputEnded first: once it is raised the buffer may be gone. A full
      // buffer is let drain to half before the producer goes on, so that the
      // unread bytes move to the front once per half buffer rather than on
      // every frame, and the two sides wake each other rarely.
      s.producerWaiting = true;
      s.bufferChanged.wait(lock, [&] {
        return s.inputEnded || s.outputStopped.Raised() ||
               (buffer->available + appended <= buffer->capacity && buffer->available <= buffer->capacity / 2);
      });
      s.producerWaiting = false;
    }
    if (s.inputEnded) {
      status = -104;
    } else if (s.outputStopped.Raised()) {
      status = -17;
    } else {
      try {
        s.timestampQueue.push_back(pair);
      } catch (const std::bad_alloc&) {
        return -17;
      }
      if (!s.firstFrameSeen) {
        s.firstFrameSeen = true;
        s.firstPtsTicks = pair.ptsTicks;
      }
      if (buffer->readPosition + buffer->available + appended > buffer->capacity) {
        std::memmove(buffer->data.get(), buffer->data.get() + buffer->readPosition, buffer->available);
        buffer->readPosition = 0;
      }
      uint8_t* end = buffer->data.get() + buffer->readPosition + buffer->available;
      if (complete) *end++ = kDelimiterPayload;
      std::memcpy(end, bytes, count);
      end += count;
      if (delimited) std::memcpy(end, kDelimiterStart, kDelimiterStartBytes);
      buffer->available += appended;
      s.accessUnitEndMarked = delimited;
    }
    // Only a waiting side needs waking.
    wake = s.readerWaiting || s.writerWaiting || status != 0;
  }
  if (wake) s.bufferChanged.notify_all();
  return status;
}

int FFrtmp::ReadElementaryStream(void* opaque, uint8_t* destination, int size) {
  State& s = *static_cast<State*>(opaque);
  if (size <= 0) return AVERROR(EINVAL);
  uint64_t count = 0;
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(s.bufferLock);
    s.readerWaiting = true;
    s.bufferChanged.wait(lock, [&] { return s.inputEnded || !s.bitstreamBuffer || s.bitstreamBuffer->available > 0; });
    s.readerWaiting = false;
    if (BitstreamBuffer* buffer = s.bitstreamBuffer.get()) {
      count = std::min<uint64_t>(static_cast<uint64_t>(size), buffer->available);
      std::memcpy(destination, buffer->data.get() + buffer->readPosition, count);
      buffer->readPosition += count;
      buffer->available -= count;
      wake = s.producerWaiting && buffer->available <= buffer->capacity / 2;
    }
  }
  if (wake) s.bufferChanged.notify_all();  // a producer may be waiting for room
  // 0 would mean "nothing yet" to FFmpeg, which would then call again at once.
  return count > 0 ? static_cast<int>(count) : AVERROR_EOF;
}

}  // namespace lumeno
