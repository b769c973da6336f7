// Displays and the display capture as a caller sees them.
#include <chrono>
#include <cmath>

#include "softvexo/softvexo_fixture.h"
#include "video/display.h"

namespace softvexo_test {
namespace {

using Clock = std::chrono::steady_clock;

class DisplayTest : public ::testing::Test {
 public:
  void SetUp() override {
    ClearControls();
    ASSERT_NE(Vexo().createInstance, nullptr) << "cannot load " SOFTVEXO_LIBRARY;
    core = Create<vexo::Core>(VEXO_IID_ICORE);
    enumerator = Create<vexo::DisplayEnumerator>(VEXO_IID_DISPLAY_ENUMERATOR);
    ASSERT_TRUE(core);
    ASSERT_TRUE(enumerator);
  }

  vexo::SmartPtr<vexo::Display> BySequence(uint32_t sequence) {
    vexo::SmartPtr<vexo::Display> display;
    EXPECT_EQ(enumerator.GetDisplayBySequence(sequence, display.Receive()), VEXO_STATUS_OK);
    return display;
  }

  // A display capture of display `sequence` with `params` (display and core
  // filled in).
  void Open(uint32_t sequence, DesktopCaptureParams params) {
    display = BySequence(sequence);
    capture = Create<vexo::DtCapture>(VEXO_IID_IDTCAPTURE);
    ASSERT_TRUE(display);
    ASSERT_TRUE(capture);
    params.display = display.Get();
    params.core = core.Get();
    ASSERT_EQ(capture.CaptureFrameInit(&params), VEXO_STATUS_OK);
  }

  vexo::SmartPtr<vexo::Core> core;
  vexo::SmartPtr<vexo::DisplayEnumerator> enumerator;
  vexo::SmartPtr<vexo::Display> display;
  vexo::SmartPtr<vexo::DtCapture> capture;
};

struct DisplayCase {
  uint32_t sequence;
  uint32_t id;
  uint32_t width, height;
  bool primary;
};

class DisplayShapeTest : public DisplayTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayShapeTest, FoundByNumberAndByIdentifier) {
  const DisplayCase& c = GetParam();
  for (bool byId : {false, true}) {
    vexo::SmartPtr<vexo::Display> d;
    ASSERT_EQ(byId ? enumerator.GetDisplayById(c.id, d.Receive()) : enumerator.GetDisplayBySequence(c.sequence, d.Receive()),
              VEXO_STATUS_OK);
    auto attributes = Query<vexo::Attributes>(d, VEXO_IID_IATTRIBUTES);
    ASSERT_TRUE(attributes);
    uint32_t width = 0, height = 0, id = 0;
    bool primary = !c.primary;
    EXPECT_EQ(attributes.GetUInt32(softvexo::kDisplayWidthKey, &width), VEXO_STATUS_OK);
    EXPECT_EQ(attributes.GetUInt32(softvexo::kDisplayHeightKey, &height), VEXO_STATUS_OK);
    EXPECT_EQ(attributes.GetUInt32(softvexo::kDisplayIdKey, &id), VEXO_STATUS_OK);
    EXPECT_EQ(attributes.GetBool(softvexo::kDisplayPrimaryKey, &primary), VEXO_STATUS_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(primary, c.primary);
  }
}

TEST_P(DisplayShapeTest, WholeDisplayCaptureFillsInItsDefaults) {
  const DisplayCase& c = GetParam();
  Open(c.sequence, DesktopCaptureParams{});
  DesktopCaptureParams effective{};
  ASSERT_EQ(capture.GetCaptureParams(&effective), VEXO_STATUS_OK);
  EXPECT_EQ(effective.outputFourcc, VEXO_FOURCC_RGB4);
  EXPECT_EQ(effective.allocWidth, c.width);
  EXPECT_EQ(effective.allocHeight, c.height);
  EXPECT_EQ(effective.destinationRect.width, int32_t(c.width));
  EXPECT_EQ(effective.destinationRect.height, int32_t(c.height));
  EXPECT_EQ(+effective.display, display.Get());  // packed records: compare copies
  EXPECT_EQ(+effective.core, core.Get());
  uint32_t numerator = 0, denominator = 0;
  ASSERT_EQ(capture.GetFrameRate(&numerator, &denominator), VEXO_STATUS_OK);
  EXPECT_EQ(double(numerator) / denominator, 60.0);

  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(capture.GrabFrame(frame.Receive(), 1000), VEXO_STATUS_OK);
  LockedFrame locked(frame);
  ASSERT_EQ(locked.status, VEXO_STATUS_OK);
  EXPECT_EQ(locked.info.fourcc, VEXO_FOURCC_RGB4);
  EXPECT_NE(locked.info.rgb4, nullptr);
  EXPECT_EQ(locked.info.width, c.width);
  EXPECT_EQ(locked.info.height, c.height);
  EXPECT_EQ(ReadFrameNumber(locked), int64_t(locked.info.frameIndex));
}

INSTANTIATE_TEST_SUITE_P(SoftvexoDtDisplays, DisplayShapeTest,
                         ::testing::Values(DisplayCase{0, 101, 1920, 1080, true},
                                           DisplayCase{1, 102, 1280, 720, false}),
                         [](const auto& info) { return "Display" + std::to_string(info.param.sequence + 1); });

using SoftvexoDisplay = DisplayTest;

TEST_F(SoftvexoDisplay, MissingDisplayIsNotFound) {
  vexo::SmartPtr<vexo::Display> d;
  EXPECT_EQ(enumerator.GetDisplayBySequence(2, d.Receive()), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(enumerator.GetDisplayBySequence(0xFFFFFFFFu, d.Receive()), VEXO_STATUS_NOT_FOUND);
  for (uint32_t id : {0u, 1u, 2u, 103u})
    EXPECT_EQ(enumerator.GetDisplayById(id, d.Receive()), VEXO_STATUS_NOT_FOUND) << id;
  EXPECT_FALSE(d);
}

TEST_F(SoftvexoDisplay, GivenSurfaceAndBoxAreKept) {
  DesktopCaptureParams params{};
  params.outputFourcc = VEXO_FOURCC_NV12;
  params.allocWidth = 656;
  params.allocHeight = 368;
  params.destinationRect = {0, 0, 650, 360};
  Open(1, params);
  DesktopCaptureParams effective{};
  ASSERT_EQ(capture.GetCaptureParams(&effective), VEXO_STATUS_OK);
  EXPECT_EQ(effective.outputFourcc, VEXO_FOURCC_NV12);
  EXPECT_EQ(effective.allocWidth, 656u);
  EXPECT_EQ(effective.allocHeight, 368u);
  EXPECT_EQ(effective.destinationRect.width, 650);
  EXPECT_EQ(effective.destinationRect.height, 360);
  EXPECT_EQ(effective.sourceRect.width, 1280) << "the whole display";

  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(capture.GrabFrame(frame.Receive(), 1000), VEXO_STATUS_OK);
  LockedFrame locked(frame);
  EXPECT_EQ(locked.info.width, 656u);
  EXPECT_EQ(locked.info.cropWidth, 650u);
  EXPECT_EQ(locked.info.cropHeight, 360u);
  EXPECT_TRUE(locked.IsBlack(653, 100));
  EXPECT_TRUE(locked.IsBlack(100, 365));
  EXPECT_FALSE(locked.IsBlack(300, 100));
}

TEST_F(SoftvexoDisplay, RefreshesAtTheDisplayRate) {
  Open(1, DesktopCaptureParams{});
  constexpr int kFrames = 10;
  std::vector<uint64_t> indexes;
  const auto start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    vexo::SmartPtr<vexo::Frame> frame;
    ASSERT_EQ(capture.GrabFrame(frame.Receive(), 1000), VEXO_STATUS_OK);
    uint64_t index = 0;
    ASSERT_EQ(frame.GetFrameIndex(&index), VEXO_STATUS_OK);
    indexes.push_back(index);
  }
  for (size_t i = 1; i < indexes.size(); ++i) EXPECT_GT(indexes[i], indexes[i - 1]);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(seconds, 0.9 * double(indexes.back() - indexes.front()) / 60);
  EXPECT_EQ(ReadStatistics(capture).Of(VEXO_STATISTIC_TYPE::TOTAL_CAPTURE).count, kFrames);
}

TEST_F(SoftvexoDisplay, FixedRateAndTimeouts) {
  SetControls("grab_timeouts=2;grab_timeout_status=-11");
  DesktopCaptureParams params{};
  params.frameRateNumerator = 30000;
  params.frameRateDenominator = 1000;
  Open(1, params);
  vexo::SmartPtr<vexo::Frame> frame;
  EXPECT_EQ(capture.GrabFrame(frame.Receive(), 1000), VEXO_STATUS_TIMEOUT);
  EXPECT_EQ(capture.GrabFrame(frame.Receive(), 1000), VEXO_STATUS_TIMEOUT);
  std::vector<int64_t> stamps;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(capture.GrabFrame(frame.Receive(), 1000), VEXO_STATUS_OK);
    int64_t stamp = 0;
    ASSERT_EQ(frame.GetTimestamp(&stamp), VEXO_STATUS_OK);
    stamps.push_back(stamp);
  }
  for (size_t i = 1; i < stamps.size(); ++i) {
    const double slots = double(stamps[i] - stamps[i - 1]) / 3000.0;
    EXPECT_NEAR(slots, std::max(1.0, std::round(slots)), 0.01);
  }
  StatisticsReport stats = ReadStatistics(capture);
  EXPECT_EQ(stats.Of(VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME).count, 6);
  EXPECT_GE(stats.Of(VEXO_STATISTIC_TYPE::FRC_SKIP_FRAME).count, 4) << "60 refreshes, 30 delivered";
}

// The display's own rate asked for is a fixed cadence too (the frame pacer's,
// whose late grabs get the slots they missed: rt_capture_test's
// LateGrabTest), where no rate follows the display's refreshes.
TEST_F(SoftvexoDisplay, DisplaysOwnRateIsAFixedCadence) {
  for (const uint32_t numerator : {60000u, 0u}) {
    DesktopCaptureParams params{};
    params.frameRateNumerator = numerator;
    params.frameRateDenominator = numerator ? 1000 : 0;
    Open(1, params);
    for (int i = 0; i < 3; ++i) {
      vexo::SmartPtr<vexo::Frame> frame;
      ASSERT_EQ(capture.GrabFrame(frame.Receive(), 1000), VEXO_STATUS_OK);
    }
    EXPECT_EQ(ReadStatistics(capture).Of(VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME).count, numerator ? 3 : 0)
        << "rate " << numerator;
  }
}

TEST_F(SoftvexoDisplay, BadParametersAreRefused) {
  capture = Create<vexo::DtCapture>(VEXO_IID_IDTCAPTURE);
  display = BySequence(0);
  DesktopCaptureParams params{};
  params.core = core.Get();
  EXPECT_EQ(capture.CaptureFrameInit(&params), VEXO_STATUS_INVALID_ARGUMENT) << "no display";
  params.display = core.Get();
  EXPECT_EQ(capture.CaptureFrameInit(&params), VEXO_STATUS_INVALID_ARGUMENT) << "not a display";
  params.display = display.Get();
  params.core = nullptr;
  EXPECT_EQ(capture.CaptureFrameInit(&params), VEXO_STATUS_INVALID_ARGUMENT) << "no core";
  params.core = core.Get();
  params.outputFourcc = VexoFourcc('I', '4', '2', '0');
  EXPECT_EQ(capture.CaptureFrameInit(&params), VEXO_STATUS_UNSUPPORTED);
  vexo::SmartPtr<vexo::Frame> frame;
  EXPECT_EQ(capture.GrabFrame(frame.Receive(), 10), VEXO_STATUS_NOT_INITIALIZED);
  DesktopCaptureParams effective{};
  EXPECT_EQ(capture.GetCaptureParams(&effective), VEXO_STATUS_NOT_INITIALIZED);
}

TEST_F(SoftvexoDisplay, DisplayOutlivesItsHolders) {
  DesktopCaptureParams params{};
  Open(1, params);
  display.Reset();
  enumerator.Reset();
  vexo::SmartPtr<vexo::Frame> frame;
  EXPECT_EQ(capture.GrabFrame(frame.Receive(), 1000), VEXO_STATUS_OK);
  EXPECT_EQ(capture.CaptureFrameShutdown(), VEXO_STATUS_OK);
}

TEST_F(SoftvexoDisplay, DisplayCreatesItsCapture) {
  display = BySequence(1);
  vexo::SmartPtr<vexo::DtCapture> own;
  ASSERT_EQ(display.CreateCapture(own.Receive()), VEXO_STATUS_OK);
  ASSERT_TRUE(own);
  DesktopCaptureParams params{};
  params.display = display.Get();
  params.core = core.Get();
  ASSERT_EQ(own.CaptureFrameInit(&params), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(own.GrabFrame(frame.Receive(), 1000), VEXO_STATUS_OK);
  LockedFrame locked(frame);
  EXPECT_EQ(locked.info.width, 1280u);
}

struct DisplayFailCase {
  const char* operation;
  VexoStatus (*call)(DisplayTest&);
};

class DisplayFailTest : public DisplayTest, public ::testing::WithParamInterface<DisplayFailCase> {
 public:
  static VexoStatus Init(DisplayTest& t) {
    t.display.Reset();
    EXPECT_EQ(t.enumerator.GetDisplayBySequence(0, t.display.Receive()), VEXO_STATUS_OK);
    DesktopCaptureParams p{};
    p.display = t.display.Get();
    p.core = t.core.Get();
    return t.capture.CaptureFrameInit(&p);
  }
};

TEST_P(DisplayFailTest, ScriptedStatusIsAnswered) {
  SetControls(std::string("fail=") + GetParam().operation + ":-77");
  enumerator = Create<vexo::DisplayEnumerator>(VEXO_IID_DISPLAY_ENUMERATOR);
  capture = Create<vexo::DtCapture>(VEXO_IID_IDTCAPTURE);
  ASSERT_TRUE(capture);
  EXPECT_EQ(GetParam().call(*this), -77);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoDtOperations, DisplayFailTest,
    ::testing::Values(
        DisplayFailCase{"GetDisplayBySequence",
                        [](DisplayTest& t) {
                          vexo::SmartPtr<vexo::Display> d;
                          return t.enumerator.GetDisplayBySequence(0, d.Receive());
                        }},
        DisplayFailCase{"GetDisplayById",
                        [](DisplayTest& t) {
                          vexo::SmartPtr<vexo::Display> d;
                          return t.enumerator.GetDisplayById(101, d.Receive());
                        }},
        DisplayFailCase{"QueryInterface",
                        [](DisplayTest& t) {
                          DisplayFailTest::Init(t);
                          vexo::SmartPtr<vexo::Attributes> a;
                          return t.display.QueryInterface(VEXO_IID_IATTRIBUTES, a.Receive());
                        }},
        DisplayFailCase{"CreateCapture",
                        [](DisplayTest& t) {
                          DisplayFailTest::Init(t);
                          vexo::SmartPtr<vexo::DtCapture> c;
                          return t.display.CreateCapture(c.Receive());
                        }},
        DisplayFailCase{"CaptureFrameInit", [](DisplayTest& t) { return DisplayFailTest::Init(t); }},
        DisplayFailCase{"GetFrameRate",
                        [](DisplayTest& t) {
                          DisplayFailTest::Init(t);
                          uint32_t n = 0, d = 0;
                          return t.capture.GetFrameRate(&n, &d);
                        }},
        DisplayFailCase{"CaptureFrameReset",
                        [](DisplayTest& t) {
                          DisplayFailTest::Init(t);
                          DesktopCaptureParams p{};
                          return t.capture.CaptureFrameReset(&p);
                        }},
        DisplayFailCase{"GrabFrame",
                        [](DisplayTest& t) {
                          DisplayFailTest::Init(t);
                          vexo::SmartPtr<vexo::Frame> f;
                          return t.capture.GrabFrame(f.Receive(), 1000);
                        }},
        DisplayFailCase{"CaptureFrameShutdown",
                        [](DisplayTest& t) { return DisplayFailTest::Init(t), t.capture.CaptureFrameShutdown(); }},
        DisplayFailCase{"GetCaptureParams",
                        [](DisplayTest& t) {
                          DisplayFailTest::Init(t);
                          DesktopCaptureParams p{};
                          return t.capture.GetCaptureParams(&p);
                        }}),
    [](const auto& info) { return std::string(info.param.operation); });

}  // namespace
}  // namespace softvexo_test
