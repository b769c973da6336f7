// The parameter-set check that keeps malformed H.264/HEVC headers away from
// the muxers.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavcodec/defs.h>
#include <libavutil/mem.h>
}

#include "output/es_encoder.h"
#include "output/parameter_sets.h"

namespace lumeno::test {
namespace {

struct Parameters {
  AVCodecParameters* p = avcodec_parameters_alloc();
  Parameters(AVCodecID codec, const std::vector<uint8_t>& extradata) {
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = codec;
    p->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(p->extradata, extradata.data(), extradata.size());
    p->extradata_size = static_cast<int>(extradata.size());
  }
  ~Parameters() { avcodec_parameters_free(&p); }
};

struct Case {
  const char* name;
  AVCodecID codec;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ParameterSetsTest : public ::testing::TestWithParam<Case> {};

// The headers our encoders write parse.
TEST_P(ParameterSetsTest, EncodedHeadersParse) {
  const std::vector<AccessUnit> units = EncodeAccessUnits(GetParam().codec, 1);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_TRUE(ParameterSetsParse(Parameters(GetParam().codec, units[0]).p));
}

// A sequence parameter set of noise (start code, SPS header, 0xFF bytes).
TEST_P(ParameterSetsTest, NoiseInASequenceParameterSetIsRefused) {
  std::vector<uint8_t> noise = {0, 0, 0, 1};
  if (GetParam().codec == AV_CODEC_ID_HEVC) {
    noise.insert(noise.end(), {0x42, 0x01});  // SPS
  } else {
    noise.push_back(0x67);  // SPS
  }
  noise.insert(noise.end(), 24, 0xFF);
  EXPECT_FALSE(ParameterSetsParse(Parameters(GetParam().codec, noise).p));
}

INSTANTIATE_TEST_SUITE_P(Codecs, ParameterSetsTest,
                         ::testing::Values(Case{"H264", AV_CODEC_ID_H264}, Case{"Hevc", AV_CODEC_ID_HEVC}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParameterSets, OtherCodecsPassUnchecked) {
  EXPECT_TRUE(ParameterSetsParse(Parameters(AV_CODEC_ID_AAC, {1, 2, 3}).p));
}

}  // namespace
}  // namespace lumeno::test
