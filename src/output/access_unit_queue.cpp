#include "output/access_unit_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lumeno {

namespace {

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

}  // namespace

AccessUnitQueue::AccessUnitQueue(uint64_t capacity) {
  if (capacity == 0) return;
  data_ = std::make_unique<uint8_t[]>(capacity);
  capacity_ = capacity;
}

// Doubles until `size` fits, keeping every byte so that the read position
// and the unread count stay valid.
bool AccessUnitQueue::Grow(uint64_t size) {
  uint64_t capacity = capacity_ * 2;
  while (capacity < size) capacity *= 2;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[capacity]);
  if (!data) return false;
  std::memcpy(data.get(), data_.get(), capacity_);
  data_ = std::move(data);
  capacity_ = capacity;
  return true;
}

AccessUnitQueue::Framing AccessUnitQueue::FrameFor(const void* data, uint64_t size) const {
  Framing framing;
  framing.delimited = StartsWithDelimiter(data, size);
  framing.bytes = static_cast<const uint8_t*>(data);
  framing.count = size;
  if (accessUnitEndMarked_) {
    if (framing.delimited) {
      framing.bytes += kDelimiterStartBytes;
      framing.count -= kDelimiterStartBytes;
    } else {
      framing.complete = true;
    }
  }
  framing.appended =
      framing.count + (framing.complete ? 1 : 0) + (framing.delimited ? kDelimiterStartBytes : 0);
  return framing;
}

bool AccessUnitQueue::AwaitRoom(std::unique_lock<std::mutex>& lock, uint64_t appended) {
  if (stop_.Raised() || available_ + appended <= capacity_) return true;
  // Grow only for a frame larger than the whole buffer; otherwise wait
  // for the reader, so the encoder runs no faster than the output.
  if (appended > capacity_ && !Grow(appended)) return false;
  // inputEnded_ first: once it is raised the buffer may be released. A
  // full buffer is let drain to half before the producer goes on, so
  // that the unread bytes move to the front once per half buffer rather
  // than on every frame, and the two sides wake each other rarely.
  producerWaiting_ = true;
  changed_.wait(lock, [&] {
    return inputEnded_ || stop_.Raised() || (available_ + appended <= capacity_ && available_ <= capacity_ / 2);
  });
  producerWaiting_ = false;
  return true;
}

void AccessUnitQueue::Append(const Framing& framing) {
  if (readPosition_ + available_ + framing.appended > capacity_) {
    std::memmove(data_.get(), data_.get() + readPosition_, available_);
    readPosition_ = 0;
  }
  uint8_t* end = data_.get() + readPosition_ + available_;
  if (framing.complete) *end++ = kDelimiterPayload;
  std::memcpy(end, framing.bytes, framing.count);
  end += framing.count;
  if (framing.delimited) std::memcpy(end, kDelimiterStart, kDelimiterStartBytes);
  available_ += framing.appended;
  accessUnitEndMarked_ = framing.delimited;
}

AccessUnitQueue::PushResult AccessUnitQueue::Push(const void* data, uint64_t size, TimestampPair timestamps) {
  PushResult result = PushResult::kAccepted;
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(lock_);
    if (!data_ || inputEnded_) return PushResult::kEnded;
    // Only this producer changes the mark, so it holds while we wait.
    const Framing framing = FrameFor(data, size);
    if (!AwaitRoom(lock, framing.appended)) return PushResult::kNoMemory;
    if (inputEnded_) {
      result = PushResult::kEnded;
    } else if (stop_.Raised()) {
      result = PushResult::kStopped;
    } else {
      try {
        timestamps_.push_back(timestamps);
      } catch (const std::bad_alloc&) {
        return PushResult::kNoMemory;
      }
      if (!firstFrameSeen_) {
        firstFrameSeen_ = true;
        firstPts90k_ = timestamps.pts90k;
      }
      Append(framing);
    }
    // Only a waiting side needs waking.
    wake = readerWaiting_ || writerWaiting_ || result != PushResult::kAccepted;
  }
  if (wake) changed_.notify_all();
  return result;
}

uint64_t AccessUnitQueue::Read(uint8_t* destination, uint64_t size) {
  uint64_t count = 0;
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(lock_);
    readerWaiting_ = true;
    changed_.wait(lock, [&] { return inputEnded_ || !data_ || available_ > 0; });
    readerWaiting_ = false;
    if (data_) {
      count = std::min(size, available_);
      std::memcpy(destination, data_.get() + readPosition_, count);
      readPosition_ += count;
      available_ -= count;
      wake = producerWaiting_ && available_ <= capacity_ / 2;
    }
  }
  if (wake) changed_.notify_all();  // a producer may be waiting for room
  return count;
}

AccessUnitQueue::NextFrame AccessUnitQueue::AwaitFrame() {
  {
    std::unique_lock<std::mutex> lock(lock_);
    writerWaiting_ = true;
    changed_.wait(lock, [&] { return !timestamps_.empty() || inputEnded_ || stop_.Raised(); });
    writerWaiting_ = false;
    if (timestamps_.empty() && inputEnded_) return NextFrame::kEnded;
  }
  return stop_.Raised() ? NextFrame::kStopped : NextFrame::kReady;
}

std::optional<TimestampPair> AccessUnitQueue::TakeTimestamps() {
  std::lock_guard<std::mutex> guard(lock_);
  if (timestamps_.empty()) return std::nullopt;
  const TimestampPair pair = timestamps_.front();
  timestamps_.pop_front();
  return pair;
}

void AccessUnitQueue::EndInput() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    inputEnded_ = true;
  }
  changed_.notify_all();
}

void AccessUnitQueue::Release() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Ended first, under the same lock: a waiter that wakes up tests it
    // before it looks at the buffer.
    inputEnded_ = true;
    data_.reset();
    readPosition_ = available_ = capacity_ = 0;
    timestamps_.clear();
  }
  changed_.notify_all();
}

template <class T>
T AccessUnitQueue::Locked(const T& field) const {
  std::lock_guard<std::mutex> guard(lock_);
  return field;
}

bool AccessUnitQueue::InputEnded() const { return Locked(inputEnded_); }
uint64_t AccessUnitQueue::Capacity() const { return Locked(capacity_); }
uint64_t AccessUnitQueue::UnreadBytes() const { return Locked(available_); }
int64_t AccessUnitQueue::FirstPts90k() const { return Locked(firstPts90k_); }
bool AccessUnitQueue::FrameSeen() const { return Locked(firstFrameSeen_); }

AccessUnitQueue::Waiters AccessUnitQueue::Waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return Waiters{producerWaiting_, readerWaiting_, writerWaiting_};
}

}  // namespace lumeno
