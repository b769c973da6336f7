// The video packets' durations, from frames in decoding order.
#include <gtest/gtest.h>

#include <vector>

#include "output/frame_durations.h"

namespace lumeno {
namespace {

struct Frame {
  int64_t dts;
  int64_t pts;
};

struct DurationCase {
  const char* name;
  int64_t configured;
  std::vector<Frame> frames;       // decoding order, 90 kHz
  std::vector<int64_t> durations;  // what each gets
};

class Durations : public ::testing::TestWithParam<DurationCase> {};

// Without reordering each frame measures the interval that ends at it. With
// B-frames a frame's successor is known only once a frame decoded at or
// after its time has come: until then the previous measure stands, never the
// distance to a reference frame several frames ahead. The fixed rate's
// interval wins over any measure.
TEST_P(Durations, FollowTheFramesInPresentationOrder) {
  const DurationCase& c = GetParam();
  FrameDurations durations(c.configured);
  ASSERT_EQ(c.frames.size(), c.durations.size());
  for (size_t i = 0; i < c.frames.size(); ++i)
    EXPECT_EQ(durations.Next(c.frames[i].dts, c.frames[i].pts), c.durations[i]) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Durations,
    ::testing::Values(
        // 60 fps, one frame late (a 33 ms gap), then 60 fps again.
        DurationCase{"InOrder", 0,
                     {{0, 0}, {1500, 1500}, {3000, 3000}, {6000, 6000}, {7500, 7500}},
                     {3000, 1500, 1500, 3000, 1500}},
        // I0 P3 B1 B2 P6 B4 B5 at 1500 a frame, decoded two frames early.
        DurationCase{"BFrames", 0,
                     {{-3000, 0}, {-1500, 4500}, {0, 1500}, {1500, 3000}, {3000, 9000}, {4500, 6000},
                      {6000, 7500}},
                     {3000, 3000, 3000, 1500, 1500, 1500, 1500}},
        DurationCase{"FixedRate", 1800, {{0, 0}, {1500, 1500}, {4500, 4500}}, {1800, 1800, 1800}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno
