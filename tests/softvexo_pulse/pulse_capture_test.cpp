// Captures of a PulseAudio server's devices: the server's sound as float
// stereo at 48 kHz (converted from its 44.1 kHz s16 devices), in packets
// that continue each other on the performance counter's time line; Stop,
// a restart, and the server going away mid-stream.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <thread>
#include <vector>

#include "fixtures/tone_analysis.h"
#include "platform/clock.h"
#include "support/counter_time.h"
#include "server_sound.h"
#include "softvexo_pulse.h"

namespace softvexo_pulse {
namespace {

using lumeno::test::kNsPerSecond;
using lumeno::test::MonotonicNs;
using lumeno::test::TicksToNs;

constexpr uint32_t kRate = 48000;

struct Packet {
  int64_t timeNs = 0;  // its first sample's
  size_t frames = 0;
  int64_t readAtNs = 0;  // the counter just after the read
};

struct Recording {
  lumeno::test::DecodedAudio audio;  // every packet's samples, one after the other
  std::vector<Packet> packets;
  int64_t startNs = 0;  // SOURCE_TIMESTAMP
  int64_t startedAt = 0;
};

class PulseCaptureTest : public PulseTest {
 protected:
  static uint64_t PacketTime(vexo::SmartPtr<vexo::Packet>& packet) {
    auto attributes = Query<vexo::Attributes>(packet, VEXO_IID_IATTRIBUTES);
    uint64_t ticks = 0;
    if (attributes) {
      EXPECT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_PRESENTATION_TIME, &ticks), VEXO_STATUS_OK);
    }
    return ticks;
  }

  static void Append(vexo::SmartPtr<vexo::Packet>& packet, Recording* r) {
    auto buffer = Query<vexo::MemoryBuffer>(packet, VEXO_IID_MEMORY_BUFFER);
    ASSERT_TRUE(buffer);
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(buffer.Lock(&data, &size), VEXO_STATUS_OK);
    ASSERT_EQ(size % (2 * sizeof(float)), 0u);
    const float* floats = static_cast<const float*>(data);
    r->audio.samples.insert(r->audio.samples.end(), floats, floats + size / sizeof(float));
    r->packets.push_back({TicksToNs(PacketTime(packet)), size / (2 * sizeof(float)), MonotonicNs()});
    EXPECT_EQ(buffer.Unlock(), VEXO_STATUS_OK);
  }

  // Reads `capture` (started) as the session's audio feed does, a read of
  // up to 5 ms every 10 ms, for `duration`.
  static void ReadFor(vexo::SmartPtr<vexo::Capture>& capture, std::chrono::milliseconds duration, Recording* r) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      vexo::SmartPtr<vexo::Packet> packet;
      const VexoStatus status = capture.ReadPacket(packet.Receive(), 5);
      if (status == VEXO_STATUS_NO_PACKET) continue;
      ASSERT_EQ(status, VEXO_STATUS_OK);
      Append(packet, r);
    }
  }

  // Records the device of `kind` with id `id` for `duration`.
  Recording Record(uint32_t kind, const char* id, std::chrono::milliseconds duration) {
    Recording r;
    r.audio.ok = true;
    r.audio.sampleRate = int(kRate);
    r.audio.channels = 2;
    auto device = DeviceById(kind, Utf16(id));
    if (!device) return r;
    vexo::SmartPtr<vexo::Capture> capture;
    EXPECT_EQ(device.CreateCapture(capture.Receive()), VEXO_STATUS_OK);
    if (!capture) return r;
    auto attributes = Query<vexo::Attributes>(capture, VEXO_IID_IATTRIBUTES);
    if (!attributes) return r;
    uint64_t rate = 0, channels = 0, start = 0;
    EXPECT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_SAMPLE_RATE, &rate), VEXO_STATUS_OK);
    EXPECT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_CHANNEL_COUNT, &channels), VEXO_STATUS_OK);
    EXPECT_EQ(rate, kRate);
    EXPECT_EQ(channels, 2u);
    r.startedAt = MonotonicNs();
    EXPECT_EQ(capture.Start(), VEXO_STATUS_OK);
    EXPECT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_SOURCE_TIMESTAMP, &start), VEXO_STATUS_OK);
    r.startNs = TicksToNs(start);
    ReadFor(capture, duration, &r);
    EXPECT_EQ(capture.Stop(), VEXO_STATUS_OK);
    return r;
  }
};

struct ToneCase {
  const char* name;
  uint32_t kind;
  const char* device;
  double hz, otherHz;
};

void PrintTo(const ToneCase& c, std::ostream* out) { *out << c.name; }

class PulseToneTest : public PulseCaptureTest, public testing::WithParamInterface<ToneCase> {};

// The default output records what plays into the sink (440 Hz), the
// default input the sine source (1000 Hz); neither holds the other's tone.
TEST_P(PulseToneTest, TheRecordingHoldsTheDevicesSound) {
  const ToneCase& c = GetParam();
  // Long enough for the sine source's first two blocks.
  Recording r = Record(c.kind, c.device, std::chrono::milliseconds(2500));
  ASSERT_GT(r.audio.Length(), size_t(kRate / 2));
  EXPECT_TRUE(lumeno::test::HoldsTheServersTone(r.audio, c.hz, c.otherHz, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PulseToneTest,
    testing::Values(ToneCase{"SystemAudio", VEXO_DEVICE_KIND_AUDIO_OUTPUT, PulseServer::kSpeakers,
                             PulseServer::kSystemToneHz, PulseServer::kMicrophoneToneHz},
                    ToneCase{"Microphone", VEXO_DEVICE_KIND_AUDIO_INPUT, PulseServer::kMicrophone,
                             PulseServer::kMicrophoneToneHz, PulseServer::kSystemToneHz}),
    [](const testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

// Each packet begins where the one before it ends (within the timeline's
// slew: 1/256 of the packet before, 39 us after 10 ms; a server held up on a
// loaded machine hands over larger pieces), the first at or after the
// Start, and every packet's audio was captured just before its read: the
// times are the counter's.
TEST_F(PulseCaptureTest, PacketsContinueEachOtherOnTheCountersTimeLine) {
  Recording r = Record(VEXO_DEVICE_KIND_AUDIO_OUTPUT, PulseServer::kSpeakers, std::chrono::milliseconds(2000));
  ASSERT_GE(r.packets.size(), 20u);
  EXPECT_GE(r.startNs, r.startedAt);
  EXPECT_GE(r.packets.front().timeNs, r.startNs);
  // In the thread-sanitizer build on two cores, beside another recording,
  // the first audio was once from 207 ms after the Start.
  EXPECT_LT(r.packets.front().timeNs, r.startNs + kNsPerSecond * 3 / 10);
  int64_t worstJoin = 0;  // beyond the slew
  for (size_t i = 0; i < r.packets.size(); ++i) {
    const Packet& p = r.packets[i];
    const int64_t end = p.timeNs + int64_t(p.frames) * kNsPerSecond / kRate;
    // The times average the arrivals' jitter out: a few ms of slack.
    EXPECT_LE(end, p.readAtNs + kNsPerSecond / 200) << "packet " << i << " ends after its read";
    EXPECT_GT(end, p.readAtNs - kNsPerSecond / 2) << "packet " << i << " is from long before its read";
    if (i > 0) {
      const Packet& before = r.packets[i - 1];
      const int64_t beforeNs = int64_t(before.frames) * kNsPerSecond / kRate;
      const int64_t slew = beforeNs / 256 + 1000;  // and the rounding to the counter's ticks
      worstJoin = std::max(worstJoin, std::abs(p.timeNs - (before.timeNs + beforeNs)) - slew);
    }
  }
  EXPECT_LE(worstJoin, 0) << "ns between a packet's end and the next one's start, beyond the slew";
  // Over the whole recording the samples match the counter's time.
  const Packet& last = r.packets.back();
  const double span = double(last.timeNs - r.packets.front().timeNs) / kNsPerSecond;
  const double frames = double(r.audio.Length() - last.frames);
  EXPECT_NEAR(frames / span, kRate, kRate * 0.005);
}

// After Stop the audio delivered up to it is read, then nothing; a new Start
// begins a new recording at a later start time.
TEST_F(PulseCaptureTest, StopEndsTheRecordingAndAStartBeginsANewOne) {
  auto device = DeviceById(VEXO_DEVICE_KIND_AUDIO_OUTPUT, Utf16(PulseServer::kSpeakers));
  ASSERT_TRUE(device);
  vexo::SmartPtr<vexo::Capture> capture;
  ASSERT_EQ(device.CreateCapture(capture.Receive()), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Packet> packet;
  EXPECT_EQ(capture.ReadPacket(packet.Receive(), 5), VEXO_STATUS_WRONG_STATE);
  auto attributes = Query<vexo::Attributes>(capture, VEXO_IID_IATTRIBUTES);
  ASSERT_TRUE(attributes);
  uint64_t first = 0, second = 0;
  ASSERT_EQ(capture.Start(), VEXO_STATUS_OK);
  ASSERT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_SOURCE_TIMESTAMP, &first), VEXO_STATUS_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(capture.Stop(), VEXO_STATUS_OK);
  Recording r;
  for (VexoStatus status; (status = capture.ReadPacket(packet.Receive(), 0)) == VEXO_STATUS_OK;) Append(packet, &r);
  EXPECT_GT(r.audio.samples.size() / 2, size_t(kRate / 20)) << "most of the 100 ms";
  EXPECT_EQ(capture.ReadPacket(packet.Receive(), 20), VEXO_STATUS_NO_PACKET);

  ASSERT_EQ(capture.Start(), VEXO_STATUS_OK);
  ASSERT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_SOURCE_TIMESTAMP, &second), VEXO_STATUS_OK);
  EXPECT_GE(TicksToNs(second) - TicksToNs(first), kNsPerSecond / 10);
  ASSERT_EQ(capture.ReadPacket(packet.Receive(), 1000), VEXO_STATUS_OK);
  EXPECT_GE(TicksToNs(PacketTime(packet)), TicksToNs(second));
  // Release while running stops the recording.
}

// The server killed mid-stream: the audio before it is read, then the reads
// answer a failure; Stop and Release return.
TEST_F(PulseCaptureTest, AServerThatGoesAwayFailsTheReads) {
  auto device = DeviceById(VEXO_DEVICE_KIND_AUDIO_OUTPUT, Utf16(PulseServer::kSpeakers));
  ASSERT_TRUE(device);
  vexo::SmartPtr<vexo::Capture> capture;
  ASSERT_EQ(device.CreateCapture(capture.Receive()), VEXO_STATUS_OK);
  ASSERT_EQ(capture.Start(), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Packet> packet;
  ASSERT_EQ(capture.ReadPacket(packet.Receive(), 1000), VEXO_STATUS_OK);
  server_->Kill();
  VexoStatus status = VEXO_STATUS_OK;
  for (int read = 0; read < 200 && (status == VEXO_STATUS_OK || status == VEXO_STATUS_NO_PACKET); ++read)
    status = capture.ReadPacket(packet.Receive(), 50);
  EXPECT_EQ(status, VEXO_STATUS_FAIL);
  EXPECT_FALSE(packet);
  EXPECT_EQ(capture.ReadPacket(packet.Receive(), 0), VEXO_STATUS_FAIL) << "the failure stays";
  EXPECT_EQ(capture.Stop(), VEXO_STATUS_OK);
  // A new recording finds no server.
  EXPECT_EQ(capture.Start(), VEXO_STATUS_NOT_INITIALIZED);
}

}  // namespace
}  // namespace softvexo_pulse
