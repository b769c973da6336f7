// The statistics of an audio capture, as a caller reads them.
#include <cmath>
#include <cstring>
#include <vector>

#include "softvexo_audio.h"

namespace softvexo_audio {
namespace {

// Checks the statistics a capture offers: which types it lists, how the call that lists them
// reports the space it needs, and which values come back for listed and unlisted types. The tests
// open a capture, query it for its statistics object and mostly read the list through Types, which
// asks for the count before it fills an array. Reads of a started capture are the events counted,
// so the grab test starts and reads before it looks at values. The table here lets Known tell SDK
// types from the marker that a control can put last in the list.
const VexoGuid kKnownTypes[] = {
    VEXO_STATISTIC_TYPE::TOTAL_CAPTURE,         VEXO_STATISTIC_TYPE::WAIT_FOR_RENDER,
    VEXO_STATISTIC_TYPE::PROCESSING,            VEXO_STATISTIC_TYPE::TOTAL_ENCODE,
    VEXO_STATISTIC_TYPE::GAME_RENDER,           VEXO_STATISTIC_TYPE::MOUSE_UPDATE_ONLY_RENDER,
    VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME,        VEXO_STATISTIC_TYPE::FRC_SKIP_FRAME,
    VEXO_STATISTIC_TYPE::FRC_DUB_FRAME,         VEXO_STATISTIC_TYPE::ONLY_ENCODE_OPERATION,
    VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB,    VEXO_STATISTIC_TYPE::FIRST_CHUNK_ENCODING,
    VEXO_STATISTIC_TYPE::SYNC_WAITING,          VEXO_STATISTIC_TYPE::RESET,
};

bool Known(const VexoGuid& type) {
  for (const VexoGuid& known : kKnownTypes)
    if (known == type) return true;
  return false;
}

class AudioStatisticsTest : public SoftvexoTest {
 protected:
  // The types, read as the statistics report does: ask for the count first.
  static std::vector<VexoGuid> Types(const vexo::SmartPtr<vexo::Statistic>& statistic) {
    // An unlikely start value, so a call that returns OK without writing the count is noticed.
    uint32_t count = 12345;
    VexoStatus status = statistic.GetStatisticTypes(nullptr, 0, &count);
    std::vector<VexoGuid> types;
    // With no array and no capacity, OK can only mean an empty list. A list of five answers
    // BUFFER_TOO_SMALL with count 5, and the second call then fills five entries.
    if (status == VEXO_STATUS_OK) {
      EXPECT_EQ(count, 0u) << "only an empty list fits no array";
      return types;
    }
    EXPECT_EQ(status, VEXO_STATUS_BUFFER_TOO_SMALL);
    types.resize(count);
    uint32_t filled = 0;
    EXPECT_EQ(statistic.GetStatisticTypes(types.data(), count, &filled), VEXO_STATUS_OK);
    EXPECT_EQ(filled, count);
    return types;
  }
};

TEST_F(AudioStatisticsTest, GrabStatisticCountsTheReadsOfAStartedCapture) {
  auto capture = Capture();
  ASSERT_TRUE(capture);
  vexo::SmartPtr<vexo::Packet> packet;
  EXPECT_EQ(capture.ReadPacket(packet.Receive(), 0), VEXO_STATUS_WRONG_STATE);  // not counted
  ASSERT_EQ(capture.Start(), VEXO_STATUS_OK);
  const int reads = 7;
  for (int i = 0; i < reads; ++i) {
    // A read that ends without a packet is counted too, so the count below is 7 however many
    // packets came.
    VexoStatus status = capture.ReadPacket(packet.Receive(), 20);
    EXPECT_TRUE(status == VEXO_STATUS_OK || status == VEXO_STATUS_NO_PACKET) << status;
  }
  auto statistic = Query<vexo::Statistic>(capture, VEXO_IID_STATISTIC);
  ASSERT_TRUE(statistic);
  EXPECT_EQ(Types(statistic), std::vector<VexoGuid>{VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB});
  StatisticValues values{};
  ASSERT_EQ(statistic.GetStatistic(&VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB, &values), VEXO_STATUS_OK);
  EXPECT_EQ(values.count, reads);
  EXPECT_GE(values.minimum, 0.0);
  EXPECT_LE(values.minimum, values.average);
  EXPECT_LE(values.average, values.maximum);
  // Each read waits at most its 20 ms time-out, plus scheduling.
  EXPECT_LE(values.maximum, 1000.0);
  EXPECT_GT(values.frequency, 0.0);

  // Reset forgets the durations, not the types.
  ASSERT_EQ(statistic.ResetStatistics(), VEXO_STATUS_OK);
  ASSERT_EQ(statistic.GetStatistic(&VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB, &values), VEXO_STATUS_OK);
  // The type is still found after the reset and answers OK, now with a count of zero.
  EXPECT_EQ(values.count, 0);
}

// The control repeats the capture's one natural type, so three equal entries are expected. The
// count needed is reported whether or not the call succeeds.
TEST_F(AudioStatisticsTest, TypesProtocolAnswersBufferTooSmallWithTheCountNeeded) {
  SetControls("statistic_types=3");
  auto capture = Capture();
  ASSERT_TRUE(capture);
  auto statistic = Query<vexo::Statistic>(capture, VEXO_IID_STATISTIC);
  ASSERT_TRUE(statistic);
  struct Case {
    bool withArray;
    uint32_t capacity;
    VexoStatus status;
  };
  // Success needs both an array and room for three: capacity 2 is one short, 3 fits exactly, and a
  // capacity of 8 does not help without an array.
  const Case cases[] = {
      {false, 0, VEXO_STATUS_BUFFER_TOO_SMALL}, {false, 8, VEXO_STATUS_BUFFER_TOO_SMALL},
      {true, 0, VEXO_STATUS_BUFFER_TOO_SMALL},  {true, 2, VEXO_STATUS_BUFFER_TOO_SMALL},
      {true, 3, VEXO_STATUS_OK},                {true, 8, VEXO_STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.withArray ? "array" : "null") << " capacity " << c.capacity);
    // Eight zeroed entries cover the largest capacity passed, and a stray write shows up as an
    // entry that is no longer zero.
    std::vector<VexoGuid> types(8, VexoGuid{});
    uint32_t count = 99;
    EXPECT_EQ(statistic.GetStatisticTypes(c.withArray ? types.data() : nullptr, c.capacity, &count), c.status);
    EXPECT_EQ(count, 3u);
    if (c.status == VEXO_STATUS_OK) {
      for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(types[i], VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB);
      EXPECT_EQ(types[3], VexoGuid{}) << "nothing written past the count";
    } else {
      EXPECT_EQ(types[0], VexoGuid{}) << "nothing written when too small";
    }
  }
}

TEST_F(AudioStatisticsTest, TypeControlsShapeTheReportedList) {
  struct Case {
    const char* controls;
    size_t count;
    bool lastUnknown;
  };
  // The length is settled first and the marker then takes the place of the last entry, so 3 with
  // the marker gives two known types and one unknown. An empty list has no entry to replace and
  // grows to one, which is why length 0 with the marker reports 1.
  const Case cases[] = {
      {"", 1, false},
      {"statistic_types=0", 0, false},
      {"statistic_types=5", 5, false},
      {"statistic_types=255", 255, false},
      {"unknown_statistic=1", 1, true},
      {"statistic_types=3;unknown_statistic=1", 3, true},
      {"statistic_types=0;unknown_statistic=1", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controls);
    SetControls(c.controls);
    auto capture = Capture();
    ASSERT_TRUE(capture);
    auto statistic = Query<vexo::Statistic>(capture, VEXO_IID_STATISTIC);
    ASSERT_TRUE(statistic);
    std::vector<VexoGuid> types = Types(statistic);
    ASSERT_EQ(types.size(), c.count);
    for (size_t i = 0; i < types.size(); ++i) {
      bool unknown = c.lastUnknown && i + 1 == types.size();
      EXPECT_EQ(Known(types[i]), !unknown) << "type " << i;
      StatisticValues values;
      // Fills the values with non-zero bytes, so the zeros expected for an unknown type must have
      // been written by the call.
      std::memset(&values, 0x7F, sizeof values);
      VexoStatus status = statistic.GetStatistic(&types[i], &values);
      EXPECT_EQ(status, unknown ? VEXO_STATUS_NOT_FOUND : VEXO_STATUS_OK);
      if (unknown) {
        EXPECT_EQ(values.count, 0);
        EXPECT_EQ(values.average, 0.0);
        EXPECT_EQ(values.frequency, 0.0);
      }
    }
  }
}

// TOTAL_ENCODE is a genuine SDK type but not one this capture lists, so the lookup goes by the
// object's own list. The values are cleared even though the call fails, and a caller that ignores
// the status reads zeros, not leftovers.
TEST_F(AudioStatisticsTest, TypeOfAnotherObjectIsNotFoundWithValuesZeroed) {
  auto capture = Capture();
  ASSERT_TRUE(capture);
  auto statistic = Query<vexo::Statistic>(capture, VEXO_IID_STATISTIC);
  ASSERT_TRUE(statistic);
  StatisticValues values;
  std::memset(&values, 0x7F, sizeof values);
  EXPECT_EQ(statistic.GetStatistic(&VEXO_STATISTIC_TYPE::TOTAL_ENCODE, &values), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(values.count, 0);
  EXPECT_EQ(values.minimum, 0.0);
  EXPECT_EQ(values.maximum, 0.0);
  EXPECT_EQ(values.average, 0.0);
  EXPECT_EQ(values.frequency, 0.0);
}

}  // namespace
}  // namespace softvexo_audio
