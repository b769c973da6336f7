// Audio captures: real-time float stereo at 48 kHz with the test tone and
// the clicks at every whole second of the monotonic clock.
#include <chrono>
#include <cmath>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/counter_time.h"
#include "softvexo_audio.h"

namespace softvexo_audio {
namespace {

using lumeno::test::kNsPerSecond;
using lumeno::test::MonotonicNs;
using lumeno::test::TicksToNs;

constexpr uint32_t kRate = 48000;
constexpr size_t kClickFrames = 48;  // 1 ms

struct Recording {
  std::vector<float> samples;  // interleaved stereo
  uint64_t startTicks = 0;     // the capture's SOURCE_TIMESTAMP
  int64_t startedAt = 0;       // MonotonicNs() just before Start
  int64_t lastReadAt = 0;      // MonotonicNs() after the last read
  int packets = 0;
  bool contiguous = true;      // each packet begins where the previous ended

  size_t Frames() const { return samples.size() / 2; }
};

class AudioCaptureTest : public SoftvexoTest {
 protected:
  // Appends the packet's samples to `into`; checks the packet's shape.
  static void Append(vexo::SmartPtr<vexo::Packet>& packet, std::vector<float>* into) {
    auto buffer = Query<vexo::MemoryBuffer>(packet, VEXO_IID_MEMORY_BUFFER);
    ASSERT_TRUE(buffer);
    void* data = nullptr;
    uint32_t size = 0, reported = 0;
    ASSERT_EQ(buffer.Lock(&data, &size), VEXO_STATUS_OK);
    ASSERT_NE(data, nullptr);
    ASSERT_GT(size, 0u);
    ASSERT_EQ(size % (2 * sizeof(float)), 0u) << "whole float stereo frames";
    EXPECT_EQ(buffer.GetSize(&reported), VEXO_STATUS_OK);
    EXPECT_EQ(reported, size);
    const float* floats = static_cast<const float*>(data);
    into->insert(into->end(), floats, floats + size / sizeof(float));
    EXPECT_EQ(buffer.Unlock(), VEXO_STATUS_OK);
  }

  static uint64_t PacketTime(vexo::SmartPtr<vexo::Packet>& packet) {
    auto attributes = Query<vexo::Attributes>(packet, VEXO_IID_IATTRIBUTES);
    uint64_t ticks = 0;
    if (attributes) {
      EXPECT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_PRESENTATION_TIME, &ticks), VEXO_STATUS_OK);
    }
    return ticks;
  }

  // Starts a capture of `kind` and reads it as the audio feed does: a
  // ReadPacket with 5 ms every 100 ms, for `duration`.
  static Recording Record(uint32_t kind, std::chrono::milliseconds duration) {
    Recording r;
    auto capture = Capture(kind);
    if (!capture) return r;
    r.startedAt = MonotonicNs();
    EXPECT_EQ(capture.Start(), VEXO_STATUS_OK);
    auto attributes = Query<vexo::Attributes>(capture, VEXO_IID_IATTRIBUTES);
    if (attributes) {
      EXPECT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_SOURCE_TIMESTAMP, &r.startTicks), VEXO_STATUS_OK);
    }
    auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      vexo::SmartPtr<vexo::Packet> packet;
      VexoStatus status = capture.ReadPacket(packet.Receive(), 5);
      r.lastReadAt = MonotonicNs();
      EXPECT_EQ(status, VEXO_STATUS_OK) << "100 ms always hold audio";
      if (status != VEXO_STATUS_OK) continue;
      // Where this packet should begin on the sample grid of the start.
      int64_t expected = TicksToNs(r.startTicks) + int64_t(r.Frames()) * kNsPerSecond / kRate;
      if (std::llabs(TicksToNs(PacketTime(packet)) - expected) > kNsPerSecond / kRate) r.contiguous = false;
      Append(packet, &r.samples);
      ++r.packets;
    }
    EXPECT_EQ(capture.Stop(), VEXO_STATUS_OK);
    return r;
  }
};

TEST_F(AudioCaptureTest, PollingEvery100msReceivesAudioAtTheRealTimeRate) {
  Recording r = Record(VEXO_DEVICE_KIND_AUDIO_OUTPUT, std::chrono::milliseconds(1000));
  ASSERT_GE(r.packets, 5);
  EXPECT_TRUE(r.contiguous);
  double seconds = double(r.lastReadAt - r.startedAt) / kNsPerSecond;
  double expected = seconds * kRate;
  EXPECT_NEAR(double(r.Frames()), expected, expected * 0.1) << "over " << seconds << " s";
  // The start time is the monotonic clock's, taken at Start.
  EXPECT_GE(TicksToNs(r.startTicks), r.startedAt - kNsPerSecond / kRate);
  EXPECT_LE(TicksToNs(r.startTicks), r.startedAt + kNsPerSecond / 10);
}

// Frames of the recording outside the clicks.
std::vector<size_t> ToneFrames(const std::vector<float>& samples) {
  std::vector<size_t> frames;
  for (size_t i = 0; i + 1 < samples.size(); i += 2)
    if (samples[i] < 0.99f) frames.push_back(i / 2);
  return frames;
}

struct ToneCase {
  uint32_t kind;
  double frequency;
};

void PrintTo(const ToneCase& c, std::ostream* out) { *out << "kind " << c.kind << ", " << c.frequency << " Hz"; }

class AudioToneTest : public AudioCaptureTest, public testing::WithParamInterface<ToneCase> {};

TEST_P(AudioToneTest, PacketsHoldTheDeviceTone) {
  Recording r = Record(GetParam().kind, std::chrono::milliseconds(600));
  ASSERT_GT(r.Frames(), size_t(kRate / 4));
  float leftPeak = 0, rightPeak = 0, channelMismatch = 0;
  int crossings = 0;
  size_t counted = 0;
  std::vector<size_t> tone = ToneFrames(r.samples);
  for (size_t k = 0; k < tone.size(); ++k) {
    size_t f = tone[k];
    float left = r.samples[2 * f], right = r.samples[2 * f + 1];
    ASSERT_TRUE(std::isfinite(left) && std::isfinite(right));
    leftPeak = std::max(leftPeak, std::fabs(left));
    rightPeak = std::max(rightPeak, std::fabs(right));
    channelMismatch = std::max(channelMismatch, std::fabs(right - left / 2));
    if (k > 0 && tone[k - 1] == f - 1) {
      ++counted;
      if ((r.samples[2 * (f - 1)] < 0) != (left < 0)) ++crossings;
    }
  }
  // The channels carry the same tone, the right one at half the level.
  EXPECT_LT(channelMismatch, 1e-5f);
  EXPECT_NEAR(leftPeak, 0.25f, 0.01f);
  EXPECT_NEAR(rightPeak, 0.125f, 0.005f);
  double frequency = crossings / 2.0 / (double(counted) / kRate);
  EXPECT_NEAR(frequency, GetParam().frequency, GetParam().frequency * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AudioToneTest,
                         testing::Values(ToneCase{VEXO_DEVICE_KIND_AUDIO_OUTPUT, 440},
                                         ToneCase{VEXO_DEVICE_KIND_AUDIO_INPUT, 1000}),
                         [](const testing::TestParamInfo<ToneCase>& info) {
                           return info.param.kind == VEXO_DEVICE_KIND_AUDIO_OUTPUT ? "Output" : "Input";
                         });

TEST_F(AudioCaptureTest, ClicksStartAtEveryWholeSecondOfTheMonotonicClock) {
  Recording r = Record(VEXO_DEVICE_KIND_AUDIO_INPUT, std::chrono::milliseconds(1300));
  ASSERT_GT(r.Frames(), size_t(kRate));
  // Runs of full-scale frames on both channels.
  struct Run {
    size_t first, length;
  };
  std::vector<Run> runs;
  for (size_t f = 0; f < r.Frames(); ++f) {
    bool click = r.samples[2 * f] == 1.0f && r.samples[2 * f + 1] == 1.0f;
    if (!click) continue;
    if (!runs.empty() && runs.back().first + runs.back().length == f)
      ++runs.back().length;
    else
      runs.push_back({f, 1});
  }
  ASSERT_FALSE(runs.empty()) << "1.3 s hold at least one whole second";
  size_t whole = 0;
  for (const Run& run : runs) {
    bool cutByStart = run.first == 0;
    bool cutByEnd = run.first + run.length == r.Frames();
    if (cutByStart || cutByEnd) {
      EXPECT_LE(run.length, kClickFrames);
      continue;
    }
    ++whole;
    EXPECT_EQ(run.length, kClickFrames);
    int64_t at = TicksToNs(r.startTicks) + int64_t(run.first) * kNsPerSecond / kRate;
    int64_t offset = at % kNsPerSecond;
    if (offset > kNsPerSecond / 2) offset -= kNsPerSecond;
    EXPECT_LE(std::llabs(offset), kNsPerSecond / kRate) << "click at " << at << " ns";
  }
  EXPECT_GE(whole, 1u);
  for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].first - runs[i - 1].first, size_t(kRate));
}

TEST_F(AudioCaptureTest, ReadWaitsForAudioAndAnswersNoPacketWhenNothingIsLeft) {
  auto capture = Capture();
  ASSERT_TRUE(capture);
  ASSERT_EQ(capture.Start(), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Packet> packet;
  // Audio arrives in periods of a few milliseconds: 50 ms are enough.
  ASSERT_EQ(capture.ReadPacket(packet.Receive(), 50), VEXO_STATUS_OK);
  EXPECT_TRUE(packet);
  EXPECT_EQ(capture.ReadPacket(packet.Receive(), 0), VEXO_STATUS_NO_PACKET);
  EXPECT_FALSE(packet);
}

// fail=ReadPacket:s@N: a capture that works for N reads, then fails for good.
TEST_F(AudioCaptureTest, ReadFailureAfterNReadsFailsEveryLaterRead) {
  SetControls("fail=ReadPacket:-8@3");
  auto capture = Capture();
  ASSERT_TRUE(capture);
  ASSERT_EQ(capture.Start(), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Packet> packet;
  for (int read = 0; read < 3; ++read) {
    const VexoStatus status = capture.ReadPacket(packet.Receive(), 50);
    EXPECT_TRUE(status == VEXO_STATUS_OK || status == VEXO_STATUS_NO_PACKET) << "read " << read << ": " << status;
  }
  for (int read = 3; read < 6; ++read) {
    EXPECT_EQ(capture.ReadPacket(packet.Receive(), 50), -8) << "read " << read;
    EXPECT_FALSE(packet);
  }
  // The count belongs to the capture: a new one works again for 3 reads.
  auto another = Capture();
  ASSERT_TRUE(another);
  ASSERT_EQ(another.Start(), VEXO_STATUS_OK);
  EXPECT_EQ(another.ReadPacket(packet.Receive(), 50), VEXO_STATUS_OK);
}

TEST_F(AudioCaptureTest, ReadBeforeStartIsAStateError) {
  auto capture = Capture();
  ASSERT_TRUE(capture);
  vexo::SmartPtr<vexo::Packet> packet;
  EXPECT_EQ(capture.ReadPacket(packet.Receive(), 5), VEXO_STATUS_WRONG_STATE);
  EXPECT_FALSE(packet);
}

TEST_F(AudioCaptureTest, StopKeepsTheCapturedTailThenNothingMore) {
  auto capture = Capture();
  ASSERT_TRUE(capture);
  ASSERT_EQ(capture.Start(), VEXO_STATUS_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_EQ(capture.Stop(), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Packet> packet;
  ASSERT_EQ(capture.ReadPacket(packet.Receive(), 0), VEXO_STATUS_OK);
  std::vector<float> samples;
  Append(packet, &samples);
  EXPECT_GE(samples.size() / 2, size_t(kRate * 60 / 1000)) << "audio up to the Stop";
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(capture.ReadPacket(packet.Receive(), 20), VEXO_STATUS_NO_PACKET);
}

TEST_F(AudioCaptureTest, RestartBeginsAtANewStartTime) {
  auto capture = Capture();
  ASSERT_TRUE(capture);
  auto attributes = Query<vexo::Attributes>(capture, VEXO_IID_IATTRIBUTES);
  ASSERT_TRUE(attributes);
  uint64_t first = 0, second = 0;
  EXPECT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_SOURCE_TIMESTAMP, &first), VEXO_STATUS_NOT_FOUND);
  ASSERT_EQ(capture.Start(), VEXO_STATUS_OK);
  ASSERT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_SOURCE_TIMESTAMP, &first), VEXO_STATUS_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(capture.Stop(), VEXO_STATUS_OK);
  ASSERT_EQ(capture.Start(), VEXO_STATUS_OK);
  ASSERT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_SOURCE_TIMESTAMP, &second), VEXO_STATUS_OK);
  EXPECT_GE(TicksToNs(second - first), int64_t(30) * 1000000);
  // The first packet after the restart begins at the new start.
  vexo::SmartPtr<vexo::Packet> packet;
  ASSERT_EQ(capture.ReadPacket(packet.Receive(), 50), VEXO_STATUS_OK);
  EXPECT_EQ(PacketTime(packet), second);
}

TEST_F(AudioCaptureTest, AttributesGiveTheFormatAsUInt64) {
  auto capture = Capture();
  ASSERT_TRUE(capture);
  auto attributes = Query<vexo::Attributes>(capture, VEXO_IID_IATTRIBUTES);
  ASSERT_TRUE(attributes);
  uint64_t rate = 0, channels = 0;
  EXPECT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_SAMPLE_RATE, &rate), VEXO_STATUS_OK);
  EXPECT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_CHANNEL_COUNT, &channels), VEXO_STATUS_OK);
  EXPECT_EQ(rate, kRate);
  EXPECT_EQ(channels, 2u);
}

TEST_F(AudioCaptureTest, ConcurrentReaderAndStopDoNotLoseOrHang) {
  auto capture = Capture();
  ASSERT_TRUE(capture);
  int64_t beforeStart = MonotonicNs();
  ASSERT_EQ(capture.Start(), VEXO_STATUS_OK);
  int64_t afterStart = MonotonicNs();
  size_t frames = 0;
  std::thread reader([&] {
    for (int i = 0; i < 40; ++i) {
      vexo::SmartPtr<vexo::Packet> packet;
      VexoStatus status = capture.ReadPacket(packet.Receive(), 10);
      if (status == VEXO_STATUS_OK) {
        std::vector<float> samples;
        Append(packet, &samples);
        frames += samples.size() / 2;
      } else {
        EXPECT_EQ(status, VEXO_STATUS_NO_PACKET);
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int64_t beforeStop = MonotonicNs();
  EXPECT_EQ(capture.Stop(), VEXO_STATUS_OK);
  int64_t afterStop = MonotonicNs();
  reader.join();
  // Everything from Start to Stop was read, and nothing after it (the
  // capture's ends fall on whole samples: one sample of slack each).
  EXPECT_GE(double(frames), double(beforeStop - afterStart) * kRate / kNsPerSecond - 2);
  EXPECT_LE(double(frames), double(afterStop - beforeStart) * kRate / kNsPerSecond + 2);
}

}  // namespace
}  // namespace softvexo_audio
