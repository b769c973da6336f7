// FFputAudioPacket: the order of its checks, and what it keeps of a packet.
#include <gtest/gtest.h>

#include <memory>

#include "output/fake_audio_capture.h"
#include "output/ffrtmp.h"
#include "output/output_test_support.h"

namespace lumeno::test {
namespace {

enum class PacketCall { Null, BeforeReady, IndexIsCount, AfterOutputStopped, NoMemory, LockFails, Empty, Accepted };

struct PacketCase {
  const char* name;
  PacketCall call;
  int32_t expected;
};

class PutAudioPacket : public OutputCaseTest<PacketCase> {};

TEST_P(PutAudioPacket, ChecksInOrder) {
  const PacketCase& c = GetParam();
  FakeAudioSource source;
  source.offersMemory = c.call != PacketCall::NoMemory;
  source.lockFails = c.call == PacketCall::LockFails;
  FakeAudioCapture capture(source);
  FFrtmp output;
  uint64_t index = 0;
  ASSERT_EQ(output.FFInitFfrtmp(UrlField(folder / "out.mp4").data(), log.Stream()), 0);
  ASSERT_EQ(output.FFAddAudioStream(capture.Object(), 0, &index), 0);
  if (c.call != PacketCall::BeforeReady) {
    ASSERT_EQ(output.FFStartOutput(), 0);
  }
  if (c.call == PacketCall::AfterOutputStopped) StopOutput(output);
  if (c.call == PacketCall::IndexIsCount) index = 1;

  {
    vexo::SmartPtr<vexo::Packet> packet(capture.MakePacket(c.call == PacketCall::Empty ? 0 : capture.PacketBytes()));
    EXPECT_EQ(output.FFputAudioPacket(c.call == PacketCall::Null ? nullptr : packet.Get(), index), c.expected);
    // Queued bytes wait for an encoder that has not started.
    EXPECT_EQ(output.AudioIdle(0), c.call != PacketCall::Accepted);
  }
  EXPECT_EQ(capture.LivePackets(), 0);  // neither kept nor released twice
}

INSTANTIATE_TEST_SUITE_P(Table, PutAudioPacket,
                         ::testing::Values(PacketCase{"Null", PacketCall::Null, -2},
                                           PacketCase{"BeforeReady", PacketCall::BeforeReady, -104},
                                           PacketCase{"IndexIsCount", PacketCall::IndexIsCount, -45},
                                           PacketCase{"AfterOutputStopped", PacketCall::AfterOutputStopped, -104},
                                           PacketCase{"NoMemoryBuffer", PacketCall::NoMemory, 0},
                                           PacketCase{"LockFails", PacketCall::LockFails, -17},
                                           PacketCase{"Empty", PacketCall::Empty, -17},
                                           PacketCase{"Accepted", PacketCall::Accepted, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno::test
