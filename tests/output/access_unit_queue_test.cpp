// The access-unit queue on its own: the bytes the reader gets back, growth,
// the producer's wait for room, what the end of the input and the output's
// stop release, and the timestamps the writer takes.
#include "output/access_unit_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "output/output_test_support.h"

namespace lumeno::test {
namespace {

using Bytes = std::vector<uint8_t>;
using PushResult = AccessUnitQueue::PushResult;
using NextFrame = AccessUnitQueue::NextFrame;

const Bytes kAud = {0x00, 0x00, 0x00, 0x01, 0x09};  // a delimiter's start code and NAL header

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// `size` bytes that never start like a delimiter.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + 1 + i * 7);
  return bytes;
}

PushResult Push(AccessUnitQueue& queue, const Bytes& frame, TimestampPair time = {}) {
  return queue.Push(frame.data(), frame.size(), time);
}

// What is unread now, `chunk` bytes a read; never waits.
Bytes ReadUnread(AccessUnitQueue& queue, uint64_t chunk = 4096) {
  Bytes out;
  while (const uint64_t unread = queue.UnreadBytes()) {
    Bytes part(std::min(unread, chunk));
    EXPECT_EQ(queue.Read(part.data(), part.size()), part.size());
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// Runs `call` on its own thread; Join fails the test instead of hanging it.
class Side {
 public:
  explicit Side(std::function<void()> call)
      : thread_([this, call = std::move(call)] {
          call();
          done_ = true;
        }) {}
  ~Side() { Join(); }
  bool Done() const { return done_; }
  void Join() {
    ExpectToReturn([this] {
      if (thread_.joinable()) thread_.join();
    });
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct StreamCase {
  const char* name;
  std::vector<Bytes> frames;
  std::vector<Bytes> readable;  // what can be read after each frame
  uint64_t readChunk;
};

class AccessUnitQueueBytes : public ::testing::TestWithParam<StreamCase> {};

// The reader gets the frames' bytes unchanged, each frame as soon as it is
// pushed; after a frame that starts with a delimiter, the next delimiter's
// start comes with it (and is taken off the next frame), or is completed with
// its payload byte when the next frame has none.
TEST_P(AccessUnitQueueBytes, EachFrameIsReadableAtOnce) {
  const StreamCase& c = GetParam();
  ASSERT_EQ(c.frames.size(), c.readable.size());
  AccessUnitQueue queue(64);
  for (size_t i = 0; i < c.frames.size(); ++i) {
    ASSERT_EQ(Push(queue, c.frames[i]), PushResult::kAccepted);
    EXPECT_EQ(ReadUnread(queue, c.readChunk), c.readable[i]) << "after frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AccessUnitQueueBytes,
    ::testing::Values(
        StreamCase{"NoDelimiters", {{1, 2, 3}, {4, 5}}, {{1, 2, 3}, {4, 5}}, 64},
        StreamCase{"EveryFrameDelimited",
                   {Cat({kAud, {0xF0, 0x11}}), Cat({kAud, {0xF0, 0x22}})},
                   {Cat({kAud, {0xF0, 0x11}, kAud}), Cat({{0xF0, 0x22}, kAud})},
                   3},
        StreamCase{"PlainAfterDelimited",
                   {Cat({kAud, {0xF0, 0x11}}), {0x22, 0x33}},
                   {Cat({kAud, {0xF0, 0x11}, kAud}), {0xF0, 0x22, 0x33}},
                   1},
        StreamCase{"DelimitedAfterPlain",
                   {{0x11}, Cat({kAud, {0xF0, 0x22}})},
                   {{0x11}, Cat({kAud, {0xF0, 0x22}, kAud})},
                   64},
        StreamCase{"MarkAcrossPlainFrames",
                   {Cat({kAud, {0xF0, 0x11}}), {0x22}, {0x33}, Cat({kAud, {0xF0, 0x44}})},
                   {Cat({kAud, {0xF0, 0x11}, kAud}), {0xF0, 0x22}, {0x33}, Cat({kAud, {0xF0, 0x44}, kAud})},
                   2},
        // A delimiter's start alone, or after a three-byte start code, marks nothing.
        StreamCase{"BareDelimiterStart", {kAud, {0x11}}, {kAud, {0x11}}, 64},
        StreamCase{"ShortStartCode",
                   {{0x00, 0x00, 0x01, 0x09, 0xF0, 0x11}, {0x22}},
                   {{0x00, 0x00, 0x01, 0x09, 0xF0, 0x11}, {0x22}},
                   64}),
    [](const auto& info) { return std::string(info.param.name); });

struct GrowthCase {
  const char* name;
  uint64_t capacity;
  size_t first;       // bytes of the first frame
  size_t readBefore;  // of them, read before the second frame
  size_t second;
  uint64_t capacityAfter;
};

class AccessUnitQueueGrowth : public ::testing::TestWithParam<GrowthCase> {};

// The buffer grows, by doubling, only for a frame larger than itself; with
// or without growth and moving the unread bytes to the front, every unread
// byte comes out in order.
TEST_P(AccessUnitQueueGrowth, KeepsEveryUnreadByte) {
  const GrowthCase& c = GetParam();
  const Bytes first = Pattern(c.first, 1);
  const Bytes second = Pattern(c.second, 100);
  AccessUnitQueue queue(c.capacity);
  ASSERT_EQ(Push(queue, first), PushResult::kAccepted);
  Bytes head(c.readBefore);
  ASSERT_EQ(queue.Read(head.data(), head.size()), c.readBefore);
  ASSERT_EQ(Push(queue, second), PushResult::kAccepted);
  EXPECT_EQ(queue.Capacity(), c.capacityAfter);
  EXPECT_EQ(ReadUnread(queue, 5), Cat({Bytes(first.begin() + static_cast<long>(c.readBefore), first.end()), second}));
}

INSTANTIATE_TEST_SUITE_P(Table, AccessUnitQueueGrowth,
                         ::testing::Values(GrowthCase{"FitsBehind", 16, 6, 2, 6, 16},
                                           GrowthCase{"MovesToFront", 16, 12, 10, 8, 16},
                                           GrowthCase{"WholeBufferFrame", 16, 4, 4, 16, 16},
                                           GrowthCase{"DoublesOnce", 16, 10, 3, 17, 32},
                                           GrowthCase{"DoublesTwice", 16, 10, 3, 33, 64},
                                           GrowthCase{"DoublesAndMoves", 16, 16, 14, 30, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// A producer that found the buffer full goes on only once the reader has
// drained it to half, although its frame fits long before.
TEST(AccessUnitQueueRoom, ProducerWaitsForTheBufferToDrainToHalf) {
  AccessUnitQueue queue(16);
  const Bytes first = Pattern(15, 1);
  const Bytes second = Pattern(2, 50);
  ASSERT_EQ(Push(queue, first), PushResult::kAccepted);
  std::atomic<PushResult> pushed{PushResult::kNoMemory};
  Side producer([&] { pushed = Push(queue, second); });
  ASSERT_TRUE(WaitFor([&] { return queue.Waiting().producer; }));

  Bytes read(first.size());
  uint64_t position = 0;
  for (; position < 6; ++position) {  // down to 9 unread: above half
    ASSERT_EQ(queue.Read(read.data() + position, 1), 1u);
    // A producer released here would have a moment to show it; the wait
    // cannot fail a correct queue.
    EXPECT_FALSE(WaitFor([&] { return producer.Done(); }, std::chrono::milliseconds(20)))
        << "released with " << queue.UnreadBytes() << " unread";
  }
  ASSERT_EQ(queue.Read(read.data() + position, 1), 1u);  // 8: half
  EXPECT_TRUE(WaitFor([&] { return producer.Done(); }));
  producer.Join();
  EXPECT_EQ(pushed.load(), PushResult::kAccepted);
  EXPECT_EQ(queue.UnreadBytes(), 10u);
  EXPECT_EQ(Cat({Bytes(read.begin(), read.begin() + 7), ReadUnread(queue)}), Cat({first, second}));
  EXPECT_EQ(queue.Capacity(), 16u);
}

enum class Party { kProducer, kReader, kWriter };
enum class Action { kEndInput, kStop, kEndAndRelease, kPush };

struct ReleaseCase {
  const char* name;
  Party party;
  Action action;
  PushResult pushed = PushResult::kAccepted;  // for the producer
  uint64_t bytesRead = 0;                     // for the reader
  NextFrame next = NextFrame::kReady;         // for the writer
};

class AccessUnitQueueRelease : public ::testing::TestWithParam<ReleaseCase> {};

// A side blocked in the queue (the producer on a full buffer, the reader and
// the writer on an empty one) is released by the end of the input, the
// output's stop or a frame, with the status that says which.
TEST_P(AccessUnitQueueRelease, WaitingSideReturns) {
  const ReleaseCase& c = GetParam();
  AccessUnitQueue queue(16);
  const Bytes frame = Pattern(12, 1);
  if (c.party == Party::kProducer) {
    ASSERT_EQ(Push(queue, frame), PushResult::kAccepted);
  }

  std::atomic<PushResult> pushed{PushResult::kNoMemory};
  std::atomic<uint64_t> bytesRead{99};
  std::atomic<NextFrame> next{NextFrame::kReady};
  Bytes destination(16);
  Side side([&] {
    switch (c.party) {
      case Party::kProducer:
        pushed = Push(queue, frame);
        break;
      case Party::kReader:
        bytesRead = queue.Read(destination.data(), destination.size());
        break;
      case Party::kWriter:
        next = queue.AwaitFrame();
        break;
    }
  });
  ASSERT_TRUE(WaitFor([&] {
    const AccessUnitQueue::Waiters waiting = queue.Waiting();
    return c.party == Party::kProducer ? waiting.producer : c.party == Party::kReader ? waiting.reader : waiting.writer;
  }));

  switch (c.action) {
    case Action::kEndInput:
      queue.EndInput();
      break;
    case Action::kStop:
      queue.StopFlag().Raise();
      break;
    case Action::kEndAndRelease:
      queue.EndInput();
      queue.Release();
      break;
    case Action::kPush:
      ASSERT_EQ(Push(queue, Pattern(3, 9)), PushResult::kAccepted);
      break;
  }
  side.Join();
  switch (c.party) {
    case Party::kProducer:
      EXPECT_EQ(pushed.load(), c.pushed);
      break;
    case Party::kReader:
      EXPECT_EQ(bytesRead.load(), c.bytesRead);
      break;
    case Party::kWriter:
      EXPECT_EQ(next.load(), c.next);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AccessUnitQueueRelease,
    ::testing::Values(ReleaseCase{"ProducerByEnd", Party::kProducer, Action::kEndInput, PushResult::kEnded},
                      ReleaseCase{"ProducerByStop", Party::kProducer, Action::kStop, PushResult::kStopped},
                      ReleaseCase{"ProducerByRelease", Party::kProducer, Action::kEndAndRelease, PushResult::kEnded},
                      ReleaseCase{"ReaderByEnd", Party::kReader, Action::kEndInput, {}, 0},
                      ReleaseCase{"ReaderByRelease", Party::kReader, Action::kEndAndRelease, {}, 0},
                      ReleaseCase{"ReaderByFrame", Party::kReader, Action::kPush, {}, 3},
                      ReleaseCase{"WriterByEnd", Party::kWriter, Action::kEndInput, {}, 0, NextFrame::kEnded},
                      ReleaseCase{"WriterByStop", Party::kWriter, Action::kStop, {}, 0, NextFrame::kStopped},
                      ReleaseCase{"WriterByRelease", Party::kWriter, Action::kEndAndRelease, {}, 0, NextFrame::kEnded},
                      ReleaseCase{"WriterByFrame", Party::kWriter, Action::kPush, {}, 0, NextFrame::kReady}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the input has ended, the end is what the producer and the writer
// hear, even when the output has stopped too. (Raised one after the other
// under a waiting side, the side may wake between the two and report the
// stop: both end it, so only the settled case has one answer.)
TEST(AccessUnitQueueRelease, EndBeatsStop) {
  AccessUnitQueue full(16);
  ASSERT_EQ(Push(full, Pattern(12, 1)), PushResult::kAccepted);
  full.StopFlag().Raise();
  full.EndInput();
  EXPECT_EQ(Push(full, Pattern(12, 2)), PushResult::kEnded);  // would wait for room otherwise

  AccessUnitQueue empty(16);
  empty.StopFlag().Raise();
  empty.EndInput();
  EXPECT_EQ(empty.AwaitFrame(), NextFrame::kEnded);
}

// The timestamps come out in the order the frames went in; the first
// frame's PTS is kept, whatever the later ones are.
TEST(AccessUnitQueueTimestamps, PairInOrder) {
  AccessUnitQueue queue(64);
  EXPECT_EQ(queue.FirstPts90k(), 0);
  const std::vector<TimestampPair> times = {{100, 300}, {200, 200}, {300, 250}};
  for (const TimestampPair& time : times) ASSERT_EQ(Push(queue, {0x11}, time), PushResult::kAccepted);
  EXPECT_EQ(queue.FirstPts90k(), 300);
  for (const TimestampPair& time : times) {
    ASSERT_EQ(queue.AwaitFrame(), NextFrame::kReady);
    const std::optional<TimestampPair> taken = queue.TakeTimestamps();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->dts90k, time.dts90k);
    EXPECT_EQ(taken->pts90k, time.pts90k);
  }
  EXPECT_FALSE(queue.TakeTimestamps().has_value());
}

// After the end of the input, what was queued is still read and taken, and
// the end shows only after it; a stopped output refuses frames and queues no
// timestamps; a released queue (or one never given a buffer) holds nothing.
TEST(AccessUnitQueueEnd, EndedInputDrainsFirst) {
  AccessUnitQueue queue(16);
  const Bytes frame = Pattern(3, 1);
  ASSERT_EQ(Push(queue, frame), PushResult::kAccepted);
  queue.EndInput();
  EXPECT_TRUE(queue.InputEnded());
  EXPECT_EQ(Push(queue, frame), PushResult::kEnded);
  EXPECT_EQ(ReadUnread(queue), frame);
  Bytes more(4);
  EXPECT_EQ(queue.Read(more.data(), more.size()), 0u);
  EXPECT_EQ(queue.AwaitFrame(), NextFrame::kReady);
  EXPECT_TRUE(queue.TakeTimestamps().has_value());
  EXPECT_EQ(queue.AwaitFrame(), NextFrame::kEnded);
}

TEST(AccessUnitQueueEnd, StoppedOutputRefusesFrames) {
  AccessUnitQueue queue(16);
  ASSERT_EQ(Push(queue, Pattern(3, 1)), PushResult::kAccepted);
  queue.StopFlag().Raise();
  EXPECT_EQ(Push(queue, Pattern(15, 2)), PushResult::kStopped);  // would have had to wait
  EXPECT_EQ(queue.UnreadBytes(), 3u);
  EXPECT_EQ(queue.AwaitFrame(), NextFrame::kStopped);
  EXPECT_TRUE(queue.TakeTimestamps().has_value());
  EXPECT_FALSE(queue.TakeTimestamps().has_value());
}

TEST(AccessUnitQueueEnd, ReleasedQueueHoldsNothing) {
  AccessUnitQueue released(16);
  ASSERT_EQ(Push(released, Pattern(3, 1)), PushResult::kAccepted);
  released.Release();
  AccessUnitQueue none(0);
  for (AccessUnitQueue* queue : {&released, &none}) {
    EXPECT_EQ(queue->Capacity(), 0u);
    EXPECT_EQ(queue->UnreadBytes(), 0u);
    EXPECT_EQ(Push(*queue, Pattern(3, 1)), PushResult::kEnded);
    Bytes destination(4);
    EXPECT_EQ(queue->Read(destination.data(), destination.size()), 0u);
    EXPECT_FALSE(queue->TakeTimestamps().has_value());
  }
}

struct ConcurrentCase {
  const char* name;
  bool delimited;  // every frame starts with a delimiter
};

class AccessUnitQueueThreads : public ::testing::TestWithParam<ConcurrentCase> {};

// Producer, reader and writer on their own threads through a small buffer
// that has to grow, move its bytes and make the producer wait: the reader
// gets exactly the frames' bytes (and, after a last delimited frame, the
// next delimiter's start), the writer every frame's timestamps in order.
TEST_P(AccessUnitQueueThreads, EveryByteAndTimestampArrivesInOrder) {
  constexpr int kFrames = 400;
  AccessUnitQueue queue(64);
  Bytes expected;
  std::vector<Bytes> frames;
  uint32_t random = 12345;
  for (int i = 0; i < kFrames; ++i) {
    random = random * 1103515245u + 12345u;
    const size_t size = 1 + (random >> 16) % (i % 50 == 49 ? 300 : 60);
    Bytes frame = Pattern(size, static_cast<uint8_t>(i));
    if (GetParam().delimited) frame = Cat({kAud, {0xF0}, frame});
    expected.insert(expected.end(), frame.begin(), frame.end());
    frames.push_back(std::move(frame));
  }
  if (GetParam().delimited) expected.insert(expected.end(), kAud.begin(), kAud.end());

  Bytes received;
  std::vector<int64_t> taken;
  Side reader([&] {
    Bytes part(37);
    while (const uint64_t count = queue.Read(part.data(), part.size()))
      received.insert(received.end(), part.begin(), part.begin() + static_cast<long>(count));
  });
  Side writer([&] {
    while (queue.AwaitFrame() == NextFrame::kReady) {
      if (std::optional<TimestampPair> pair = queue.TakeTimestamps()) taken.push_back(pair->pts90k);
    }
  });
  for (int i = 0; i < kFrames; ++i) {
    const PushResult pushed = Push(queue, frames[i], {i, i});
    EXPECT_EQ(pushed, PushResult::kAccepted) << "frame " << i;
    if (pushed != PushResult::kAccepted) break;
  }
  queue.EndInput();
  reader.Join();
  writer.Join();

  EXPECT_EQ(received, expected);
  ASSERT_EQ(taken.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(taken[i], i);
  EXPECT_GT(queue.Capacity(), 64u);  // a 300-byte frame made it grow
}

INSTANTIATE_TEST_SUITE_P(Table, AccessUnitQueueThreads,
                         ::testing::Values(ConcurrentCase{"PlainFrames", false}, ConcurrentCase{"DelimitedFrames", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno::test
