// FFputBsData: its results, how the buffer grows, and how a producer waits
// for the reader.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "fixtures/ffprobe.h"
#include "output/es_encoder.h"
#include "output/fake_audio_capture.h"
#include "output/ffrtmp.h"
#include "output/output_test_support.h"
#include "output/unread_pipe.h"

namespace lumeno::test {
namespace {

constexpr uint64_t kInitialCapacity = 524288;
constexpr uint64_t kLargestFrame = 31457280;

struct PutCase {
  const char* name;
  bool started;
  bool nullData;
  uint64_t size;
  int32_t expected;
  uint64_t capacityAfter;  // when accepted
};

class PutBsData : public ::testing::TestWithParam<PutCase> {
 protected:
  TempDir folder;
  LogCapture log;
};

// The checks run in order: null data, size, state. An accepted frame larger
// than the buffer grows it by doubling, and still comes out whole.
TEST_P(PutBsData, ChecksAndGrows) {
  const PutCase& c = GetParam();
  auto units = EncodeAccessUnits(AV_CODEC_ID_H264, 1);
  ASSERT_EQ(units.size(), 1u);
  AccessUnit& frame = units[0];
  if (c.expected == 0) PadAccessUnit(frame, c.size, AV_CODEC_ID_H264);
  const std::string file = folder / "out.mp4";

  FFrtmp output;
  ASSERT_EQ(output.FFInitFfrtmp(UrlField(file).data(), log.Stream()), 0);
  if (c.started) {
    ASSERT_EQ(output.FFStartOutput(), 0);
  }
  EXPECT_EQ(output.FFputBsData(c.nullData ? nullptr : frame.data(), c.size, 0, 0), c.expected);
  if (c.expected != 0) return;

  EXPECT_EQ(output.BufferCapacity(), c.capacityAfter);
  (void)output.FFStopStreaming();  // the probe below judges what it wrote
  const ProbeResult probe = Probe(file);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  ASSERT_NE(probe.First("video"), nullptr);
  EXPECT_EQ(probe.First("video")->frames, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PutBsData,
    ::testing::Values(PutCase{"BeforeStart", false, false, 1000, -104, 0},
                      PutCase{"NullBeforeStart", false, true, 1000, -2, 0},
                      PutCase{"BadSizeBeforeStart", false, false, 0, -45, 0},
                      PutCase{"NullData", true, true, 1000, -2, 0},
                      PutCase{"ZeroSize", true, false, 0, -45, 0},
                      PutCase{"OverLimit", true, false, kLargestFrame + 1, -45, 0},
                      PutCase{"FitsWithoutGrowth", true, false, 300000, 0, kInitialCapacity},
                      PutCase{"DoublesOnce", true, false, 600000, 0, 1048576},
                      PutCase{"LargestFrame", true, false, kLargestFrame, 0, 33554432}),
    [](const auto& info) { return std::string(info.param.name); });

// The output writes into a pipe that nobody reads at first, so the writer,
// then the demuxer, then the buffer back up. The frames add up to far more
// than every buffer on the way, so the producer ends up waiting for room.
class BufferRoom : public ::testing::Test {
 protected:
  static constexpr size_t kFrames = 60;
  static constexpr size_t kFrameBytes = 60000;

  // `frameStep90k` apart. With an audio stream that never delivers, the
  // muxer holds video back until its packets span more than its 10 s
  // interleaving limit, so such a run spaces its frames a second apart.
  void Start(bool withAudio, int64_t frameStep90k) {
    pipe = UnreadPipe::Create(folder.path().string());
    ASSERT_NE(pipe, nullptr);
    units = EncodeAccessUnits(AV_CODEC_ID_H264, kFrames);
    ASSERT_EQ(units.size(), kFrames);
    for (AccessUnit& unit : units) PadAccessUnit(unit, kFrameBytes, AV_CODEC_ID_H264);
    reader = std::thread([this] {
      if (!pipe->WaitForWriter()) return;  // returns once the output has opened it
      while (!drain) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pipe->CopyTo(copy);
    });
    ASSERT_EQ(output.FFInitFfrtmp(UrlField(pipe->Path()).data(), log.Stream()), 0);
    if (withAudio) {
      ASSERT_EQ(output.FFAddAudioStream(audio.Object(), 0, &audioIndex), 0);
    }
    ASSERT_EQ(output.FFStartOutput(), 0);
    producer = std::thread([this, frameStep90k] {
      int32_t result = 0;
      for (size_t i = 0; i < units.size() && result == 0; ++i) {
        const int64_t time = static_cast<int64_t>(i) * frameStep90k;
        result = output.FFputBsData(units[i].data(), units[i].size(), time, time);
      }
      status = result;
      done = true;
    });
  }

  void TearDown() override {
    drain = true;
    // A producer nobody releases would hang the test instead of failing it.
    ExpectToReturn([this] {
      if (producer.joinable()) producer.join();
      (void)output.FFStopStreaming();  // the cases judge the output
    });
    if (reader.joinable()) reader.join();
  }

  // Until the buffer has backed up past half: a producer that found no room
  // waits until the reader has drained it to half, so from here on it waits,
  // or is about to.
  void WaitUntilFull() {
    EXPECT_TRUE(WaitFor([&] { return output.BufferedBytes() > output.BufferCapacity() / 2; }));
    EXPECT_FALSE(done);  // the rest cannot fit anywhere while the pipe is not read
  }

  TempDir folder;
  LogCapture log;
  std::unique_ptr<UnreadPipe> pipe;
  const std::string copy = folder / "copy.flv";
  std::vector<AccessUnit> units;
  FakeAudioCapture audio;
  uint64_t audioIndex = 0;
  FFrtmp output;
  std::atomic<bool> drain{false};
  std::atomic<bool> done{false};
  std::atomic<int32_t> status{-1};
  std::thread reader;
  std::thread producer;
};

// The producer waits for the reader instead of growing the buffer, and goes
// on once the pipe is read; every frame arrives.
TEST_F(BufferRoom, ProducerWaitsForTheReader) {
  Start(false, FrameTime90k(1));
  WaitUntilFull();
  drain = true;
  EXPECT_TRUE(WaitFor([&] { return done.load(); }));
  producer.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output.BufferCapacity(), kInitialCapacity);
  (void)output.FFStopStreaming();  // the checks above judged the producer
  reader.join();

  const ProbeResult probe = Probe(copy);
  ASSERT_TRUE(probe.ok) << probe.error << log.Text();
  ASSERT_NE(probe.First("video"), nullptr);
  EXPECT_EQ(probe.First("video")->frames, static_cast<int64_t>(kFrames));
}

// The output stops while the producer waits for room (here: too much audio
// waits for an encoder that never started). The producer is told at once,
// although the reader still consumes nothing, and the audio is told that
// the output has stopped (-104), not that its packet failed.
TEST_F(BufferRoom, WaitingProducerLearnsOfTheStop) {
  Start(true, 90000);
  WaitUntilFull();
  int32_t audioStatus = 0;
  for (int i = 0; i < 10000 && audioStatus == 0; ++i) {
    vexo::SmartPtr<vexo::Packet> packet(audio.MakePacket(audio.PacketBytes()));
    audioStatus = output.FFputAudioPacket(packet.Get(), audioIndex);
  }
  EXPECT_EQ(audioStatus, -104);
  EXPECT_TRUE(WaitFor([&] { return done.load(); }));
  EXPECT_EQ(status, -17);
}

}  // namespace
}  // namespace lumeno::test
