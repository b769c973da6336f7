// The encoder as a caller sees it: frames of a capture in, access units
// out, judged by FFmpeg's decoders and parsers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "softvexo/softvexo_fixture.h"

namespace softvexo_test {
namespace {

using Clock = std::chrono::steady_clock;

// A capture of this process at 240 game frames a second (so tests need not
// wait long), and an encoder.
class EncoderTest : public RtFixture {
 public:
  void SetUp() override {
    RtFixture::SetUp();
    encoder = Create<vexo::Encode>(VEXO_IID_IENCODE);
    ASSERT_TRUE(encoder);
  }

  // Capture of a `width` x `height` target into surfaces of `fourcc`.
  void Capture(uint32_t width, uint32_t height, uint32_t fourcc = VEXO_FOURCC_BGR4,
               const std::string& controls = "") {
    SetControls("render_fps=240;target_size=" + std::to_string(width) + "x" + std::to_string(height) +
                (controls.empty() ? "" : ";" + controls));
    encoder = Create<vexo::Encode>(VEXO_IID_IENCODE);
    Init(RtParams(core.Get(), fourcc));
  }

  // Encoder parameters that match the capture.
  EncodeParams Params(uint32_t codec, uint32_t preset = 0) {
    RenderTargetCaptureParams effective{};
    EXPECT_EQ(capture.GetCaptureParams(&effective), VEXO_STATUS_OK);
    EncodeParams p = EncParams(core.Get(), codec, effective.outputFourcc, effective.outputWidth,
                               effective.outputHeight);
    p.destinationRect = effective.destinationRect;
    p.presetId = preset;
    return p;
  }

  void Start(const EncodeParams& p) { ASSERT_EQ(encoder.EncodeFrameInit(&p), VEXO_STATUS_OK); }

  // Grabs and encodes `count` frames, taking a bitstream after each as the
  // encode loop does, then ends the sequence and drains. `prompt` counts
  // the frames whose bitstream was ready right after EncodeFrame.
  std::vector<Unit> EncodeFrames(int count, int* prompt = nullptr) {
    std::vector<Unit> units;
    int ready = 0;
    for (int i = 0; i < count; ++i) {
      vexo::SmartPtr<vexo::Frame> frame;
      EXPECT_EQ(Grab(frame), VEXO_STATUS_OK);
      if (!frame) break;
      EXPECT_EQ(encoder.EncodeFrame(frame.Get()), VEXO_STATUS_OK);
      vexo::SmartPtr<vexo::Bitstream> bitstream;
      VexoStatus status = encoder.GetBitstream(bitstream.Receive());
      if (status == VEXO_STATUS_OK) {
        ++ready;
        units.push_back(ReadUnit(bitstream));
      } else {
        EXPECT_EQ(status, VEXO_STATUS_NOT_READY);
      }
    }
    EXPECT_EQ(encoder.EndSequence(), VEXO_STATUS_OK);
    for (Unit& unit : Collect(encoder)) units.push_back(std::move(unit));
    if (prompt) *prompt = ready;
    return units;
  }

  vexo::SmartPtr<vexo::Encode> encoder;
};

constexpr int kAud[] = {9, 35};  // AVC, HEVC

bool Contains(const std::vector<int>& types, std::initializer_list<int> wanted) {
  for (int w : wanted)
    if (std::find(types.begin(), types.end(), w) == types.end()) return false;
  return true;
}

void ExpectRising(const std::vector<Unit>& units) {
  for (size_t i = 1; i < units.size(); ++i) {
    EXPECT_GT(units[i].dts, units[i - 1].dts) << i;
    EXPECT_GT(units[i].pts, units[i - 1].pts) << i;
  }
}

// ---------------------------------------------------------------------------

struct CodecCase {
  uint32_t codec;
  uint32_t fourcc;
};

class EncodeCodecTest : public EncoderTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(EncodeCodecTest, EveryFrameBecomesOneDecodableAccessUnit) {
  const uint32_t codec = GetParam().codec;
  Capture(320, 180, GetParam().fourcc);
  Start(Params(codec));
  constexpr int kFrames = 8;
  int prompt = 0;
  std::vector<Unit> units = EncodeFrames(kFrames, &prompt);
  ASSERT_EQ(units.size(), size_t(kFrames));
  EXPECT_EQ(prompt, kFrames) << "without a preset the encoder is low-latency";

  const int aud = kAud[codec - 1];
  for (size_t i = 0; i < units.size(); ++i) {
    const std::vector<int> nals = NalTypes(codec, units[i].data);
    ASSERT_FALSE(nals.empty());
    EXPECT_EQ(nals.front(), aud) << "access unit delimiter first, unit " << i;
    if (units[i].key) {
      EXPECT_TRUE(codec == VEXO_CODEC_AVC ? Contains(nals, {7, 8}) : Contains(nals, {32, 33, 34}))
          << "parameter sets in-band, unit " << i;
    }
    EXPECT_GE(units[i].pts, uint64_t(std::max<int64_t>(units[i].dts, 0)));
    EXPECT_GT(units[i].qp, 0u);
    EXPECT_LE(units[i].qp, 51u);
  }
  EXPECT_TRUE(units.front().key);
  ExpectRising(units);

  Decoded decoded = Decode(codec, units);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.frames, kFrames);
  EXPECT_EQ(decoded.parsedUnits, kFrames) << "one access unit per bitstream";
  EXPECT_EQ(decoded.width, 320);
  EXPECT_EQ(decoded.height, 180);
  // The decoded pictures show the captured frames, in order.
  ASSERT_EQ(decoded.frameNumbers.size(), units.size());
  for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(decoded.frameNumbers[i], int64_t(units[i].frameIndex)) << i;
}

INSTANTIATE_TEST_SUITE_P(SoftvexoEncCodecs, EncodeCodecTest,
                         ::testing::Values(CodecCase{VEXO_CODEC_AVC, VEXO_FOURCC_BGR4},
                                           CodecCase{VEXO_CODEC_AVC, VEXO_FOURCC_NV12},
                                           CodecCase{VEXO_CODEC_AVC, VEXO_FOURCC_RGB4},
                                           CodecCase{VEXO_CODEC_HEVC, VEXO_FOURCC_BGR4},
                                           CodecCase{VEXO_CODEC_HEVC, VEXO_FOURCC_NV12}),
                         [](const auto& info) {
                           const char* f = info.param.fourcc == VEXO_FOURCC_NV12   ? "Nv12"
                                           : info.param.fourcc == VEXO_FOURCC_RGB4 ? "Rgb4"
                                                                                   : "Bgr4";
                           return std::string(info.param.codec == VEXO_CODEC_AVC ? "Avc" : "Hevc") + f;
                         });

struct GopCase {
  uint32_t codec;
  uint32_t gop;
  std::vector<bool> keys;
};

class GopTest : public EncoderTest, public ::testing::WithParamInterface<GopCase> {};

TEST_P(GopTest, KeyFramesFollowTheGop) {
  Capture(320, 180);
  EncodeParams p = Params(GetParam().codec);
  p.gopSize = GetParam().gop;
  Start(p);
  std::vector<Unit> units = EncodeFrames(int(GetParam().keys.size()));
  ASSERT_EQ(units.size(), GetParam().keys.size());
  std::vector<bool> keys;
  for (const Unit& u : units) keys.push_back(u.key);
  EXPECT_EQ(keys, GetParam().keys);
  Decoded decoded = Decode(GetParam().codec, units);
  EXPECT_EQ(decoded.keyFrames, GetParam().keys);
}

const std::vector<bool> kEvery4 = {true, false, false, false, true, false, false, false, true, false};
const std::vector<bool> kOnlyFirst = {true, false, false, false, false, false, false, false, false, false};

INSTANTIATE_TEST_SUITE_P(SoftvexoEncGops, GopTest,
                         ::testing::Values(GopCase{VEXO_CODEC_AVC, 4, kEvery4}, GopCase{VEXO_CODEC_AVC, 65535, kOnlyFirst},
                                           GopCase{VEXO_CODEC_HEVC, 4, kEvery4},
                                           GopCase{VEXO_CODEC_HEVC, 65535, kOnlyFirst}),
                         [](const auto& info) {
                           return std::string(info.param.codec == VEXO_CODEC_AVC ? "Avc" : "Hevc") + "Gop" +
                                  std::to_string(info.param.gop);
                         });

// ---------------------------------------------------------------------------
// Presets and the parameters they fill in

struct PresetCase {
  uint32_t preset;
  uint32_t rateControl, frameRate, profile;
  bool bFrames;
};

class PresetTest : public EncoderTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetTest, PresetFillsTheZeros) {
  const PresetCase& c = GetParam();
  Capture(320, 180);
  Start(Params(VEXO_CODEC_AVC, c.preset));
  EncodeParams e{};
  ASSERT_EQ(encoder.GetEncodeParams(&e), VEXO_STATUS_OK);
  // The record is packed: the checks take copies (+) of its fields.
  EXPECT_EQ(+e.presetId, c.preset);
  EXPECT_EQ(+e.rateControl, c.rateControl);
  EXPECT_EQ(+e.frameRate, c.frameRate);
  EXPECT_EQ(+e.profile, c.profile);
  EXPECT_EQ(+e.bFrames > 0, c.bFrames);
  EXPECT_GT(+e.bitrateKbps, 0u);
  EXPECT_GE(+e.maxBitrateKbps, +e.bitrateKbps);
  EXPECT_GT(+e.gopSize, 0u);
  EXPECT_EQ(+e.inputWidth, 320u);
  EXPECT_EQ(+e.destinationRect.width, 320);
  EXPECT_EQ(+e.colorRange, 2u);
  EXPECT_EQ(+e.core, core.Get());

  constexpr int kFrames = 12;
  int prompt = 0;
  std::vector<Unit> units = EncodeFrames(kFrames, &prompt);
  ASSERT_EQ(units.size(), size_t(kFrames));
  if (!c.bFrames) {
    EXPECT_EQ(prompt, kFrames) << "low latency: each frame's bitstream comes at once";
    ExpectRising(units);
  } else {
    // Decoding order: DTS rises; presentation times are distinct and each
    // at or after its decoding time.
    std::vector<uint64_t> pts;
    for (size_t i = 0; i < units.size(); ++i) {
      if (i) {
        EXPECT_GT(units[i].dts, units[i - 1].dts);
      }
      EXPECT_GE(int64_t(units[i].pts), units[i].dts);
      pts.push_back(units[i].pts);
    }
    std::sort(pts.begin(), pts.end());
    EXPECT_EQ(std::unique(pts.begin(), pts.end()), pts.end());
  }
  Decoded decoded = Decode(VEXO_CODEC_AVC, units);
  EXPECT_EQ(decoded.frames, kFrames);
  EXPECT_EQ(decoded.parsedUnits, kFrames);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoEncPresets, PresetTest,
    ::testing::Values(PresetCase{VEXO_PRESET_RECORDING, VEXO_RATE_CONTROL_VBR, 60, VEXO_PROFILE_AVC_HIGH, true},
                      PresetCase{VEXO_PRESET_GAME_STREAMING, VEXO_RATE_CONTROL_CBR, 60, VEXO_PROFILE_AVC_HIGH, false},
                      PresetCase{VEXO_PRESET_CLOUD_GAMING, VEXO_RATE_CONTROL_CBR, 60,
                                 VEXO_PROFILE_AVC_CONSTRAINED_HIGH, false},
                      PresetCase{VEXO_PRESET_REMOTE_DESKTOP, VEXO_RATE_CONTROL_VBR, 30, VEXO_PROFILE_AVC_HIGH,
                                 false}),
                         [](const auto& info) { return "Preset" + std::to_string(info.param.preset); });

using SoftvexoEncoder = EncoderTest;

TEST_F(SoftvexoEncoder, GivenValuesOverrideThePreset) {
  Capture(320, 180);
  EncodeParams p = Params(VEXO_CODEC_AVC, VEXO_PRESET_GAME_STREAMING);
  p.bitrateKbps = 900;
  p.rateControl = VEXO_RATE_CONTROL_VBR;
  p.gopSize = 120;
  p.frameRate = 25;
  p.profile = VEXO_PROFILE_AVC_MAIN;
  Start(p);
  EncodeParams e{};
  ASSERT_EQ(encoder.GetEncodeParams(&e), VEXO_STATUS_OK);
  EXPECT_EQ(+e.bitrateKbps, 900u);
  EXPECT_EQ(+e.rateControl, VEXO_RATE_CONTROL_VBR);
  EXPECT_EQ(+e.gopSize, 120u);
  EXPECT_EQ(+e.frameRate, 25u);
  EXPECT_EQ(+e.profile, VEXO_PROFILE_AVC_MAIN);
}

struct ProfileCase {
  uint32_t profile;
  int decoded;  // FFmpeg's profile of the stream
};

class ProfileTest : public EncoderTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileTest, StreamHasTheProfile) {
  Capture(320, 180);
  EncodeParams p = Params(VEXO_CODEC_AVC);
  p.profile = GetParam().profile;
  Start(p);
  Decoded decoded = Decode(VEXO_CODEC_AVC, EncodeFrames(3));
  EXPECT_EQ(decoded.frames, 3);
  EXPECT_EQ(decoded.profile, GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoEncProfiles, ProfileTest,
                         ::testing::Values(ProfileCase{66, FF_PROFILE_H264_CONSTRAINED_BASELINE},
                                           ProfileCase{77, FF_PROFILE_H264_MAIN},
                                           ProfileCase{100, FF_PROFILE_H264_HIGH},
                                           ProfileCase{578, FF_PROFILE_H264_CONSTRAINED_BASELINE},
                                           ProfileCase{12388, FF_PROFILE_H264_HIGH}),
                         [](const auto& info) { return "Profile" + std::to_string(info.param.profile); });

// ---------------------------------------------------------------------------
// Rate control

class RateControlTest : public EncoderTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RateControlTest, BitRateIsHonoured) {
  const uint32_t codec = GetParam();
  size_t bytes[2] = {0, 0};
  const uint32_t rates[2] = {150, 1500};
  for (int run = 0; run < 2; ++run) {
    Capture(320, 180);
    EncodeParams p = Params(codec);
    p.rateControl = VEXO_RATE_CONTROL_CBR;
    p.bitrateKbps = rates[run];
    p.frameRate = 30;
    Start(p);
    for (const Unit& unit : EncodeFrames(30)) bytes[run] += unit.data.size();
    capture.Reset();
  }
  // Ten times the rate gives several times the bytes.
  EXPECT_GT(double(bytes[1]), 3.0 * double(bytes[0])) << bytes[0] << " vs " << bytes[1];
}

TEST_P(RateControlTest, ConstantQuantiserIsTheReportedQp) {
  const uint32_t codec = GetParam();
  Capture(320, 180);
  EncodeParams p = Params(codec);
  p.rateControl = VEXO_RATE_CONTROL_CQP;
  p.qpP = 36;
  Start(p);
  EncodeParams e{};
  ASSERT_EQ(encoder.GetEncodeParams(&e), VEXO_STATUS_OK);
  EXPECT_EQ(+e.qpP, 36);
  EXPECT_EQ(+e.qpI, 33);
  std::vector<Unit> units = EncodeFrames(6);
  ASSERT_EQ(units.size(), 6u);
  for (const Unit& unit : units) EXPECT_NEAR(double(unit.qp), unit.key ? 33.0 : 36.0, 1.0) << unit.frameIndex;
}

INSTANTIATE_TEST_SUITE_P(SoftvexoEncCodecs, RateControlTest, ::testing::Values(VEXO_CODEC_AVC, VEXO_CODEC_HEVC),
                         [](const auto& info) { return std::string(info.param == VEXO_CODEC_AVC ? "Avc" : "Hevc"); });

// ---------------------------------------------------------------------------
// Sizes

TEST_F(SoftvexoEncoder, EncodedPictureIsTheDestinationRectangle) {
  // Surfaces aligned to 16 with the picture in a box at the top left, as
  // the library asks for them.
  SetControls("render_fps=240;target_size=320x180");
  RenderTargetCaptureParams params = RtParams(core.Get(), VEXO_FOURCC_NV12, 336, 192);
  params.destinationRect = {0, 0, 320, 180};
  Init(params);
  Start(Params(VEXO_CODEC_AVC));
  std::vector<Unit> units = EncodeFrames(4);
  Decoded decoded = Decode(VEXO_CODEC_AVC, units);
  EXPECT_EQ(decoded.frames, 4);
  EXPECT_EQ(decoded.width, 320);
  EXPECT_EQ(decoded.height, 180);
  ASSERT_EQ(decoded.frameNumbers.size(), units.size());
  for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(decoded.frameNumbers[i], int64_t(units[i].frameIndex));
}

TEST_F(SoftvexoEncoder, FrameOfAnotherSizeIsScaled) {
  Capture(640, 360);
  EncodeParams p = EncParams(core.Get(), VEXO_CODEC_AVC, VEXO_FOURCC_BGR4, 320, 180);
  Start(p);
  std::vector<Unit> units = EncodeFrames(3);
  Decoded decoded = Decode(VEXO_CODEC_AVC, units);
  EXPECT_EQ(decoded.frames, 3);
  EXPECT_EQ(decoded.width, 320);
  EXPECT_EQ(decoded.height, 180);
}

// ---------------------------------------------------------------------------
// Delays, threads, statistics

TEST_F(SoftvexoEncoder, EncoderDelayHoldsBitstreamsUntilTheEnd) {
  Capture(320, 180, VEXO_FOURCC_BGR4, "encoder_delay=3");
  Start(Params(VEXO_CODEC_AVC));
  std::vector<VexoStatus> statuses;
  for (int i = 0; i < 6; ++i) {
    vexo::SmartPtr<vexo::Frame> frame;
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
    ASSERT_EQ(encoder.EncodeFrame(frame.Get()), VEXO_STATUS_OK);
    vexo::SmartPtr<vexo::Bitstream> bitstream;
    statuses.push_back(encoder.GetBitstream(bitstream.Receive()));
  }
  const std::vector<VexoStatus> expected = {VEXO_STATUS_NOT_READY, VEXO_STATUS_NOT_READY, VEXO_STATUS_NOT_READY,
                                            VEXO_STATUS_OK,        VEXO_STATUS_OK,        VEXO_STATUS_OK};
  EXPECT_EQ(statuses, expected);
  vexo::SmartPtr<vexo::Bitstream> none;
  EXPECT_EQ(encoder.GetBitstream(none.Receive()), VEXO_STATUS_NOT_READY);
  ASSERT_EQ(encoder.EndSequence(), VEXO_STATUS_OK);
  std::vector<Unit> rest = Collect(encoder);
  EXPECT_EQ(rest.size(), 3u) << "the held frames come out after EndSequence";
  ExpectRising(rest);
}

TEST_F(SoftvexoEncoder, EncodeAndCollectOnDifferentThreads) {
  Capture(320, 180);
  Start(Params(VEXO_CODEC_AVC));
  constexpr int kFrames = 20;
  std::vector<vexo::SmartPtr<vexo::Frame>> frames(kFrames);
  for (auto& frame : frames) ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);

  std::atomic<bool> ended{false};
  std::vector<Unit> units;
  std::thread collector([&] {
    for (;;) {
      const bool last = ended.load();
      std::vector<Unit> some = Collect(encoder);
      units.insert(units.end(), some.begin(), some.end());
      if (last) break;
      std::this_thread::yield();
    }
  });
  for (auto& frame : frames) EXPECT_EQ(encoder.EncodeFrame(frame.Get()), VEXO_STATUS_OK);
  EXPECT_EQ(encoder.EndSequence(), VEXO_STATUS_OK);
  ended = true;
  collector.join();
  ASSERT_EQ(units.size(), size_t(kFrames));
  ExpectRising(units);
  EXPECT_EQ(Decode(VEXO_CODEC_AVC, units).frames, kFrames);
}

TEST_F(SoftvexoEncoder, StatisticsCountTheFrames) {
  Capture(320, 180);
  Start(Params(VEXO_CODEC_AVC));
  EncodeFrames(5);
  StatisticsReport stats = ReadStatistics(encoder);
  EXPECT_EQ(stats.types.size(), 4u);
  EXPECT_EQ(stats.Of(VEXO_STATISTIC_TYPE::TOTAL_ENCODE).count, 5);
  EXPECT_EQ(stats.Of(VEXO_STATISTIC_TYPE::ONLY_ENCODE_OPERATION).count, 5);
  EXPECT_EQ(stats.Of(VEXO_STATISTIC_TYPE::PROCESSING).count, 5);
  EXPECT_EQ(stats.Of(VEXO_STATISTIC_TYPE::FIRST_CHUNK_ENCODING).count, 1);
  StatisticValues total = stats.Of(VEXO_STATISTIC_TYPE::TOTAL_ENCODE);
  StatisticValues only = stats.Of(VEXO_STATISTIC_TYPE::ONLY_ENCODE_OPERATION);
  EXPECT_GT(total.average, 0.0);
  EXPECT_LE(only.average, total.average);
}

// ---------------------------------------------------------------------------
// Errors and scripted failures

TEST_F(SoftvexoEncoder, CallsOutOfOrder) {
  Capture(320, 180);
  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Bitstream> bitstream;
  EncodeParams e{};
  EXPECT_EQ(encoder.EncodeFrame(frame.Get()), VEXO_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(encoder.GetBitstream(bitstream.Receive()), VEXO_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(encoder.EndSequence(), VEXO_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(encoder.GetEncodeParams(&e), VEXO_STATUS_NOT_INITIALIZED);

  const EncodeParams p = Params(VEXO_CODEC_AVC);
  Start(p);
  EXPECT_EQ(encoder.EncodeFrameInit(&p), VEXO_STATUS_ALREADY_INITIALIZED);
  EXPECT_EQ(encoder.EncodeFrame(nullptr), VEXO_STATUS_NULL_POINTER);
  EXPECT_EQ(encoder.EncodeFrame(core.Get()), VEXO_STATUS_INVALID_ARGUMENT) << "not a frame";
  EXPECT_EQ(encoder.EncodeFrame(frame.Get()), VEXO_STATUS_OK);
  EXPECT_EQ(encoder.EndSequence(), VEXO_STATUS_OK);
  EXPECT_EQ(encoder.EncodeFrame(frame.Get()), VEXO_STATUS_WRONG_STATE) << "after the end";
  EXPECT_EQ(Collect(encoder).size(), 1u);

  // After a shutdown the encoder starts a new sequence.
  EXPECT_EQ(encoder.EncodeFrameShutdown(), VEXO_STATUS_OK);
  Start(p);
  EXPECT_EQ(encoder.EncodeFrame(frame.Get()), VEXO_STATUS_OK);
}

struct BadParamsCase {
  const char* name;
  void (*change)(EncodeParams&);
  VexoStatus status;
};

class BadEncodeParamsTest : public EncoderTest, public ::testing::WithParamInterface<BadParamsCase> {};

TEST_P(BadEncodeParamsTest, InitRefuses) {
  EncodeParams p = EncParams(core.Get(), VEXO_CODEC_AVC, VEXO_FOURCC_BGR4, 320, 180);
  GetParam().change(p);
  EXPECT_EQ(encoder.EncodeFrameInit(&p), GetParam().status);
  EncodeParams e{};
  EXPECT_EQ(encoder.GetEncodeParams(&e), VEXO_STATUS_NOT_INITIALIZED);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoEncParams, BadEncodeParamsTest,
    ::testing::Values(BadParamsCase{"NoCodec", [](EncodeParams& p) { p.codec = 0; }, VEXO_STATUS_INVALID_ARGUMENT},
                      BadParamsCase{"NoCore", [](EncodeParams& p) { p.core = nullptr; }, VEXO_STATUS_INVALID_ARGUMENT},
                      BadParamsCase{"OtherFourcc", [](EncodeParams& p) { p.inputFourcc = VexoFourcc('Y', 'U', 'Y', '2'); },
                                    VEXO_STATUS_UNSUPPORTED},
                      BadParamsCase{"NoSize", [](EncodeParams& p) { p.inputWidth = 0; }, VEXO_STATUS_INVALID_ARGUMENT},
                      BadParamsCase{"UnknownProfile", [](EncodeParams& p) { p.profile = 5; },
                                    VEXO_STATUS_INVALID_ARGUMENT},
                      BadParamsCase{"UnknownPreset", [](EncodeParams& p) { p.presetId = 5; },
                                    VEXO_STATUS_INVALID_ARGUMENT},
                      BadParamsCase{"UnknownRateControl", [](EncodeParams& p) { p.rateControl = 9; },
                                    VEXO_STATUS_INVALID_ARGUMENT},
                      BadParamsCase{"BoxOutsideTheInput", [](EncodeParams& p) { p.destinationRect = {400, 0, 64, 64}; },
                                    VEXO_STATUS_INVALID_ARGUMENT}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodeFailCase {
  const char* operation;
  VexoStatus (*call)(EncoderTest&);
};

class EncodeFailTest : public EncoderTest, public ::testing::WithParamInterface<EncodeFailCase> {
 public:
  // Init, and one frame encoded, as far as the scripted failure lets it.
  static void Prepare(EncoderTest& t) {
    EncodeParams p = t.Params(VEXO_CODEC_AVC);
    EXPECT_EQ(t.encoder.EncodeFrameInit(&p), VEXO_STATUS_OK);
    vexo::SmartPtr<vexo::Frame> frame;
    t.Grab(frame);
    EXPECT_EQ(t.encoder.EncodeFrame(frame.Get()), VEXO_STATUS_OK);
  }
};

TEST_P(EncodeFailTest, ScriptedStatusIsAnswered) {
  Capture(320, 180, VEXO_FOURCC_BGR4, std::string("fail=") + GetParam().operation + ":-77");
  EXPECT_EQ(GetParam().call(*this), -77);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoEncOperations, EncodeFailTest,
    ::testing::Values(
        EncodeFailCase{"EncodeFrameInit",
                       [](EncoderTest& t) {
                         EncodeParams p = t.Params(VEXO_CODEC_AVC);
                         return t.encoder.EncodeFrameInit(&p);
                       }},
        EncodeFailCase{"EncodeFrame",
                       [](EncoderTest& t) {
                         EncodeParams p = t.Params(VEXO_CODEC_AVC);
                         EXPECT_EQ(t.encoder.EncodeFrameInit(&p), VEXO_STATUS_OK);
                         vexo::SmartPtr<vexo::Frame> frame;
                         t.Grab(frame);
                         return t.encoder.EncodeFrame(frame.Get());
                       }},
        EncodeFailCase{"GetBitstream",
                       [](EncoderTest& t) {
                         EncodeFailTest::Prepare(t);
                         vexo::SmartPtr<vexo::Bitstream> b;
                         return t.encoder.GetBitstream(b.Receive());
                       }},
        EncodeFailCase{"EndSequence", [](EncoderTest& t) { return EncodeFailTest::Prepare(t), t.encoder.EndSequence(); }},
        EncodeFailCase{"GetEncodeParams",
                       [](EncoderTest& t) {
                         EncodeFailTest::Prepare(t);
                         EncodeParams e{};
                         return t.encoder.GetEncodeParams(&e);
                       }},
        EncodeFailCase{"EncodeFrameShutdown",
                       [](EncoderTest& t) { return EncodeFailTest::Prepare(t), t.encoder.EncodeFrameShutdown(); }},
        EncodeFailCase{"GetData",
                       [](EncoderTest& t) {
                         EncodeFailTest::Prepare(t);
                         vexo::SmartPtr<vexo::Bitstream> b;
                         EXPECT_EQ(t.encoder.GetBitstream(b.Receive()), VEXO_STATUS_OK);
                         void* data = nullptr;
                         uint64_t size = 0;
                         return b ? b.GetData(&data, &size) : VEXO_STATUS_FAIL;
                       }}),
    [](const auto& info) { return std::string(info.param.operation); });

// ---------------------------------------------------------------------------
// Speed (run by hand: --gtest_also_run_disabled_tests)

class EncoderSpeedTest : public EncoderTest, public ::testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {};

TEST_P(EncoderSpeedTest, DISABLED_GameStreamingFramesPerSecond) {
  const auto [width, height] = GetParam();
  // Frames come as fast as the capture can make them; only the encoder's
  // calls are timed.
  Capture(width, height, VEXO_FOURCC_BGR4, "render_fps=1000");
  Start(Params(VEXO_CODEC_AVC, VEXO_PRESET_GAME_STREAMING));
  constexpr int kFrames = 300;
  Clock::duration encoding{};
  int units = 0;
  for (int i = 0; i < kFrames; ++i) {
    vexo::SmartPtr<vexo::Frame> frame;
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
    const auto start = Clock::now();
    ASSERT_EQ(encoder.EncodeFrame(frame.Get()), VEXO_STATUS_OK);
    vexo::SmartPtr<vexo::Bitstream> bitstream;
    if (encoder.GetBitstream(bitstream.Receive()) == VEXO_STATUS_OK) ++units;
    encoding += Clock::now() - start;
  }
  EXPECT_EQ(units, kFrames);
  const double seconds = std::chrono::duration<double>(encoding).count();
  StatisticsReport stats = ReadStatistics(encoder);
  std::printf("game streaming %ux%u: %d frames in %.3f s of EncodeFrame+GetBitstream = %.1f fps "
              "(per frame: conversion %.2f ms, codec %.2f ms)\n",
              width, height, kFrames, seconds, kFrames / seconds, stats.Of(VEXO_STATISTIC_TYPE::PROCESSING).average,
              stats.Of(VEXO_STATISTIC_TYPE::ONLY_ENCODE_OPERATION).average);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoEncSizes, EncoderSpeedTest,
                         ::testing::Values(std::make_pair(1280u, 720u), std::make_pair(1920u, 1080u)),
                         [](const auto& info) { return std::to_string(info.param.second) + "p"; });

}  // namespace
}  // namespace softvexo_test
