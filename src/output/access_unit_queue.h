// The hand-over of the elementary stream between the encode thread (the
// producer), the demuxer's read callback (the reader) and the video writer:
// a bounded byte queue of access units, with one timestamp pair per frame.
// It owns the lock and condition variable that all three wait on, and the
// output's stop flag, whose raising wakes them through the same pair.
//
// One producer, one reader and one writer at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "output/output_stop.h"

namespace lumeno {

// One frame's timestamps on the SDK's 90 kHz clock.
struct TimestampPair {
  int64_t dts90k = 0;
  int64_t pts90k = 0;
};

class AccessUnitQueue {
 public:
  enum class PushResult { kAccepted, kEnded, kStopped, kNoMemory };
  enum class NextFrame { kReady, kEnded, kStopped };
  struct Waiters {
    bool producer = false;
    bool reader = false;
    bool writer = false;
  };

  // A buffer of `capacity` bytes (throws std::bad_alloc); 0 gives none, a
  // queue that behaves as released.
  explicit AccessUnitQueue(uint64_t capacity);
  AccessUnitQueue(const AccessUnitQueue&) = delete;
  AccessUnitQueue& operator=(const AccessUnitQueue&) = delete;

  // Appends one frame and queues its timestamps. Waits when the frame does
  // not fit, then until the buffer has drained to half. kEnded once the
  // input has ended or the buffer is released, kStopped once the output has
  // stopped, kNoMemory when growing or queuing fails. `size` must not be 0.
  PushResult Push(const void* data, uint64_t size, TimestampPair timestamps);

  // Up to `size` bytes into `destination`; waits until there are some. 0 at
  // the end: the input has ended and everything is read, or no buffer.
  uint64_t Read(uint8_t* destination, uint64_t size);

  // For the writer: waits until a frame's timestamps are queued. kEnded once
  // the input has ended and none are left, kStopped once the output stopped.
  NextFrame AwaitFrame();
  // The oldest frame's timestamps, taken off the queue; none when empty.
  std::optional<TimestampPair> TakeTimestamps();

  // No more frames: wakes every waiter. The bytes and timestamps already
  // queued can still be read and taken.
  void EndInput();
  // Ends the input and frees the buffer and the timestamps.
  void Release();

  // Raised by any part of the output that fails.
  OutputStop& StopFlag() { return stop_; }
  const OutputStop& StopFlag() const { return stop_; }

  bool InputEnded() const;
  uint64_t Capacity() const;      // 0 without a buffer
  uint64_t UnreadBytes() const;   // 0 without a buffer
  int64_t FirstPts90k() const;  // 0 before the first frame
  bool FrameSeen() const;         // a frame was ever accepted
  Waiters Waiting() const;        // which sides are blocked in the queue now

 private:
  // How a frame is appended: the bytes of it that go in, whether the
  // marked delimiter before it gets its payload byte, and whether it ends
  // with the next frame's delimiter start (see Push). Read under lock_.
  struct Framing {
    const uint8_t* bytes = nullptr;
    uint64_t count = 0;
    bool complete = false;
    bool delimited = false;
    uint64_t appended = 0;  // the bytes the buffer takes in all
  };
  Framing FrameFor(const void* data, uint64_t size) const;
  // With `lock` on lock_: waits, or grows the buffer, until `appended`
  // bytes fit, the input ends or the output stops. False: no memory.
  bool AwaitRoom(std::unique_lock<std::mutex>& lock, uint64_t appended);
  // Appends the framed bytes, under lock_.
  void Append(const Framing& framing);
  bool Grow(uint64_t size);
  template <class T>
  T Locked(const T& field) const;  // a copy of `field`, read under lock_

  mutable std::mutex lock_;
  std::condition_variable changed_;
  OutputStop stop_{lock_, changed_};

  // Guarded by lock_. Invariant: readPosition_ + available_ <= capacity_.
  std::unique_ptr<uint8_t[]> data_;
  uint64_t readPosition_ = 0;
  uint64_t available_ = 0;
  uint64_t capacity_ = 0;
  std::deque<TimestampPair> timestamps_;
  bool inputEnded_ = false;
  bool producerWaiting_ = false;
  bool readerWaiting_ = false;
  bool writerWaiting_ = false;
  // The buffer ends with the start of an access-unit delimiter that the
  // next frame is expected to begin with (see Push).
  bool accessUnitEndMarked_ = false;
  bool firstFrameSeen_ = false;
  int64_t firstPts90k_ = 0;
};

}  // namespace lumeno
