// The render-target capture as a caller sees it.
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "softvexo/softvexo_fixture.h"
#include "video/frame.h"
#include "video/picture.h"

namespace softvexo_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

#if defined(__linux__)
// Whether thread `tid` of this process sleeps in the kernel, waiting.
bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state follows the thread's name, which ends at the last ')'.
  const size_t name = line.rfind(')');
  return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}
#endif

// ---------------------------------------------------------------------------
// The target

struct TargetCase {
  const char* controls;
  uint32_t width, height, fourcc;
};

class RenderTargetInfoTest : public RtFixture, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(RenderTargetInfoTest, LiveProcessReportsTheScriptedTarget) {
  SetControls(GetParam().controls);
  OpenCapture();
  EXPECT_EQ(target.width, GetParam().width);
  EXPECT_EQ(target.height, GetParam().height);
  EXPECT_EQ(target.fourcc, GetParam().fourcc);
  EXPECT_NE(target.adapterId, 0u);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoRtTargets, RenderTargetInfoTest,
                         ::testing::Values(TargetCase{"", 1280, 720, VEXO_FOURCC_BGR4},
                                           TargetCase{"target_size=640x360;target_format=NV12", 640, 360,
                                                      VEXO_FOURCC_NV12},
                                           TargetCase{"target_size=1920x1080;target_format=RGB4", 1920, 1080,
                                                      VEXO_FOURCC_RGB4}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

using SoftvexoRtCapture = RtFixture;

TEST_F(SoftvexoRtCapture, MissingOrEndedProcessIsNotFound) {
  capture = Create<vexo::RtCapture>(VEXO_IID_ICAPTURE);
  ASSERT_TRUE(capture);
  for (uint32_t pid : {0u, EndedProcessId()}) {
    RenderTargetInfo info{};
    info.processId = pid;
    EXPECT_EQ(capture.GetRenderTargetInfo(&info), VEXO_STATUS_NOT_FOUND) << "pid " << pid;
  }
  // Without a target there is nothing to capture.
  RenderTargetCaptureParams params = RtParams(core.Get());
  EXPECT_EQ(capture.CaptureFrameInit(&params), VEXO_STATUS_WRONG_STATE);
}

TEST_F(SoftvexoRtCapture, TargetProcessThatEndsEndsTheCapture) {
  const std::filesystem::path release = FreshReleasePath("target");
  auto child = StartHoldingChild(release);
  ASSERT_TRUE(child);
  SetControls("target_size=160x90");
  capture = Create<vexo::RtCapture>(VEXO_IID_ICAPTURE);
  target.processId = child->ProcessId();
  ASSERT_EQ(capture.GetRenderTargetInfo(&target), VEXO_STATUS_OK);
  Init(RtParams(core.Get()));
  vexo::SmartPtr<vexo::Frame> frame;
  EXPECT_EQ(Grab(frame), VEXO_STATUS_OK);
  std::ofstream(release).put('x');
  EXPECT_EQ(child->Wait(60000), lumeno::platform::WaitResult::Signaled);
  child.reset();
  std::error_code ignored;
  std::filesystem::remove(release, ignored);
  std::filesystem::remove(release.string() + ".log", ignored);
  VexoStatus status = VEXO_STATUS_OK;
  for (int i = 0; i < 200 && status == VEXO_STATUS_OK; ++i) status = Grab(frame);
  EXPECT_EQ(status, VEXO_STATUS_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Frame shapes: output size and fourcc, source and destination rectangles

struct ShapeCase {
  const char* name;
  uint32_t fourcc, width, height;  // 0: the target's
  VexoRect source, destination;
  uint32_t expectFourcc, expectWidth, expectHeight;
  VexoRect expectContent;
  // Where the overlay's pixel (x, y) of the 320x180 target lands.
  int scale, offsetX, offsetY;
  std::vector<std::pair<uint32_t, uint32_t>> black;  // pixels outside the content
};

class RtFrameShapeTest : public RtFixture, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(RtFrameShapeTest, FrameHasTheRequestedShapeAndContent) {
  const ShapeCase& c = GetParam();
  SetControls("target_size=320x180");
  RenderTargetCaptureParams params = RtParams(core.Get(), c.fourcc, c.width, c.height);
  params.sourceRect = c.source;
  params.destinationRect = c.destination;
  Init(params);

  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
  LockedFrame locked(frame);
  ASSERT_EQ(locked.status, VEXO_STATUS_OK);
  const FrameInfo& info = locked.info;
  EXPECT_EQ(info.fourcc, c.expectFourcc);
  EXPECT_EQ(info.width, c.expectWidth);
  EXPECT_EQ(info.height, c.expectHeight);
  EXPECT_EQ(info.cropWidth, uint32_t(c.expectContent.width));
  EXPECT_EQ(info.cropHeight, uint32_t(c.expectContent.height));
  const uint32_t bytesPerPixel = info.fourcc == VEXO_FOURCC_NV12 ? 1 : 4;
  EXPECT_GE(info.pitch, info.width * bytesPerPixel);
  EXPECT_EQ(info.plane0 != nullptr, info.fourcc != VEXO_FOURCC_RGB4);
  EXPECT_EQ(info.rgb4 != nullptr, info.fourcc == VEXO_FOURCC_RGB4);
  EXPECT_EQ(info.plane1 != nullptr, info.fourcc == VEXO_FOURCC_NV12);
  // NV12's chroma plane (height / 2 rows) follows the luma rows; the black
  // points below read both planes.
  if (info.fourcc == VEXO_FOURCC_NV12) {
    EXPECT_GE(info.plane1, info.plane0 + size_t(info.pitch) * info.height);
  }

  for (auto [x, y] : c.black) EXPECT_TRUE(locked.IsBlack(x, y)) << x << "," << y;
  // The overlay's frame number, found where the rectangles put it.
  int64_t number = ReadNumber(
      [&](int x, int y) { return locked.Luma(uint32_t(x * c.scale + c.offsetX), uint32_t(y * c.scale + c.offsetY)); },
      0, softvexo::kFrameDigitsColumn, softvexo::kFrameDigits);
  EXPECT_EQ(number, int64_t(info.frameIndex));
}

const VexoRect kNone{0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(SoftvexoRtShapes, RtFrameShapeTest,
    ::testing::Values(
        ShapeCase{"WholeTarget", 0, 0, 0, kNone, kNone, VEXO_FOURCC_BGR4, 320, 180, {0, 0, 320, 180}, 1, 0, 0, {}},
        ShapeCase{"Rgb4InADestinationBox",
                  VEXO_FOURCC_RGB4, 320, 180, {0, 0, 200, 100}, {20, 10, 200, 100},
                  VEXO_FOURCC_RGB4, 320, 180, {20, 10, 200, 100}, 1, 20, 10,
                  {{5, 5}, {319, 179}, {250, 50}, {50, 150}}},
        ShapeCase{"Nv12OnAnAlignedSurface",
                  VEXO_FOURCC_NV12, 336, 192, kNone, {0, 0, 320, 180},
                  VEXO_FOURCC_NV12, 336, 192, {0, 0, 320, 180}, 1, 0, 0,
                  {{330, 100}, {100, 185}, {335, 191}}},
        ShapeCase{"SourcePartScaledUp",
                  VEXO_FOURCC_BGR4, 400, 200, {4, 2, 200, 100}, kNone,
                  VEXO_FOURCC_BGR4, 400, 200, {0, 0, 400, 200}, 2, -8, -4, {}},
        ShapeCase{"WholeTargetScaledUpIntoNv12",
                  VEXO_FOURCC_NV12, 640, 360, kNone, {0, 0, 640, 360},
                  VEXO_FOURCC_NV12, 640, 360, {0, 0, 640, 360}, 2, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Content over time

TEST_F(SoftvexoRtCapture, FrameNumberAndCaptureTimeAreDrawnIn) {
  SetControls("target_size=320x180");
  Init(RtParams(core.Get()));
  int64_t previous = -1;
  for (int i = 0; i < 5; ++i) {
    vexo::SmartPtr<vexo::Frame> frame;
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
    LockedFrame locked(frame);
    ASSERT_EQ(locked.status, VEXO_STATUS_OK);
    const int64_t number = ReadFrameNumber(locked);
    EXPECT_EQ(number, int64_t(locked.info.frameIndex));
    EXPECT_GT(number, previous);
    previous = number;
    EXPECT_EQ(ReadCaptureMs(locked), locked.info.timestamp / 90);

    int64_t timestamp = 0;
    uint64_t index = 0;
    EXPECT_EQ(frame.GetTimestamp(&timestamp), VEXO_STATUS_OK);
    EXPECT_EQ(frame.GetFrameIndex(&index), VEXO_STATUS_OK);
    EXPECT_EQ(timestamp, locked.info.timestamp);
    EXPECT_EQ(index, locked.info.frameIndex);
  }
}

// The A/V mark: frames captured in the first 50 ms of every whole second
// turn white (the tone clicks at the same instants), the text lines stay
// readable, and a second holds one white run. Each frame is judged by its
// own capture time, so a grab that a loaded machine delays moves no bound.
TEST_F(SoftvexoRtCapture, PictureFlashesWhiteOncePerSecond) {
  SetControls("target_size=320x180");
  Init(RtParams(core.Get()));
  std::vector<int64_t> runStarts;  // capture ms of each run's first white frame
  int longestRun = 0, run = 0, frames = 0, whiteFrames = 0;
  for (; frames < 135; ++frames) {  // 2.25 s at 60 fps: two flashes at least
    vexo::SmartPtr<vexo::Frame> frame;
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
    LockedFrame locked(frame);
    ASSERT_EQ(locked.status, VEXO_STATUS_OK);
    bool white = true;  // the bottom row is ground in every other frame
    for (uint32_t x = 0; x < locked.info.width && white; ++x) white = locked.Luma(x, locked.info.height - 1) == 255;
    const int64_t captureMs = int64_t(locked.info.timestamp / 90);
    EXPECT_EQ(white, captureMs % 1000 < 50) << "frame " << locked.info.frameIndex << " captured at " << captureMs
                                            << " ms";
    if (white) {
      ++whiteFrames;
      EXPECT_EQ(ReadFrameNumber(locked), int64_t(locked.info.frameIndex)) << "the text stays readable";
      if (run++ == 0) runStarts.push_back(captureMs);
      longestRun = std::max(longestRun, run);
    } else {
      run = 0;
    }
  }
  ASSERT_GE(runStarts.size(), 2u) << whiteFrames << " white frames of " << frames;
  EXPECT_LE(longestRun, 4) << "50 ms is three or four frames at 60 fps";
  for (size_t i = 1; i < runStarts.size(); ++i)
    EXPECT_GT(runStarts[i] / 1000, runStarts[i - 1] / 1000) << "one white run per second";
}

TEST_F(SoftvexoRtCapture, LockAndUnlockPair) {
  SetControls("target_size=160x90");
  Init(RtParams(core.Get()));
  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
  EXPECT_EQ(frame.Unlock(), VEXO_STATUS_WRONG_STATE);
  FrameInfo info{};
  EXPECT_EQ(frame.Lock(nullptr, VEXO_LOCK_READ), VEXO_STATUS_NULL_POINTER);
  EXPECT_EQ(frame.Lock(&info, VEXO_LOCK_READ), VEXO_STATUS_OK);
  EXPECT_EQ(frame.Unlock(), VEXO_STATUS_OK);
  EXPECT_EQ(frame.Unlock(), VEXO_STATUS_WRONG_STATE);
}

// ---------------------------------------------------------------------------
// Pacing: sync, async, fixed rate, time-outs

class SyncPacingTest : public RtFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SyncPacingTest, GrabsFollowTheGameRate) {
  const uint32_t fps = GetParam();
  SetControls("target_size=160x90;render_fps=" + std::to_string(fps));
  Init(RtParams(core.Get()));
  constexpr int kFrames = 12;
  std::vector<uint64_t> indexes;
  std::vector<int64_t> stamps;
  const auto start = Clock::now();
  ASSERT_NO_FATAL_FAILURE(GrabSeries(kFrames, &indexes, &stamps));
  // Each grab waits for a new game frame: the run lasts at least the frames
  // between the first and the last (a lower bound with slack).
  EXPECT_GE(Seconds(Clock::now() - start), 0.9 * double(indexes.back() - indexes.front()) / fps);
  for (size_t i = 1; i < indexes.size(); ++i) {
    ASSERT_GT(indexes[i], indexes[i - 1]);
    // The capture time is the game's present time on the 90 kHz clock.
    const double expected = double(indexes[i] - indexes[i - 1]) * 90000.0 / fps;
    EXPECT_NEAR(double(stamps[i] - stamps[i - 1]), expected, 2.0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SoftvexoRtRates, SyncPacingTest, ::testing::Values(60u, 30u),
                         [](const auto& info) { return "Fps" + std::to_string(info.param); });

TEST_F(SoftvexoRtCapture, GameWithoutFramesTimesOut) {
  SetControls("target_size=160x90;render_fps=0");
  Init(RtParams(core.Get()));
  vexo::SmartPtr<vexo::Frame> frame;
  EXPECT_EQ(Grab(frame, 0), VEXO_STATUS_NO_NEW_FRAME);
  const auto start = Clock::now();
  EXPECT_EQ(Grab(frame, 100), VEXO_STATUS_NO_NEW_FRAME);
  EXPECT_GE(Clock::now() - start, milliseconds(95));
  EXPECT_FALSE(frame);
}

#if defined(__linux__)
// Only Linux tells whether a thread sleeps (in /proc); elsewhere this case
// is left out.
TEST_F(SoftvexoRtCapture, ShutdownReleasesAWaitingGrab) {
  SetControls("target_size=160x90;render_fps=0");
  Init(RtParams(core.Get()));
  std::atomic<pid_t> grabber{0};
  auto waiting = std::async(std::launch::async, [&] {
    vexo::SmartPtr<vexo::Frame> frame;
    grabber = gettid();
    return Grab(frame, 20000);
  });
  // The game shows no frame: once the grabbing thread sleeps, the grab
  // waits (a shutdown before the grab would give the same status).
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (!(grabber.load() && Sleeping(grabber.load())) && Clock::now() < giveUp)
    std::this_thread::sleep_for(milliseconds(1));
  ASSERT_TRUE(grabber.load() && Sleeping(grabber.load())) << "the grab did not wait";
  EXPECT_EQ(capture.CaptureFrameShutdown(), VEXO_STATUS_OK);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), VEXO_STATUS_NOT_INITIALIZED);
}
#endif

TEST_F(SoftvexoRtCapture, AsyncModeDeliversFromItsOwnThread) {
  SetControls("target_size=320x180");
  RenderTargetCaptureParams params = RtParams(core.Get());
  params.grabMode = VEXO_RT_GRAB_MODE_ASYNC;
  Init(params);
  vexo::SmartPtr<vexo::Frame> frame;
  EXPECT_EQ(Grab(frame), VEXO_STATUS_WRONG_STATE) << "not started";

  ASSERT_EQ(capture.CaptureStart(), VEXO_STATUS_OK);
  int64_t previousIndex = -1, previousStamp = -1;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
    LockedFrame locked(frame);
    EXPECT_GT(int64_t(locked.info.frameIndex), previousIndex);
    EXPECT_GT(locked.info.timestamp, previousStamp);
    EXPECT_EQ(ReadFrameNumber(locked), int64_t(locked.info.frameIndex));
    previousIndex = int64_t(locked.info.frameIndex);
    previousStamp = locked.info.timestamp;
  }
  EXPECT_EQ(capture.CaptureStop(), VEXO_STATUS_OK);
  EXPECT_EQ(Grab(frame), VEXO_STATUS_WRONG_STATE) << "stopped";
  ASSERT_EQ(capture.CaptureStart(), VEXO_STATUS_OK);
  EXPECT_EQ(Grab(frame), VEXO_STATUS_OK) << "started again";
}

TEST_F(SoftvexoRtCapture, AsyncQueueDropsStaleFrames) {
  SetControls("target_size=160x90");
  RenderTargetCaptureParams params = RtParams(core.Get());
  params.grabMode = VEXO_RT_GRAB_MODE_ASYNC;
  Init(params);
  ASSERT_EQ(capture.CaptureStart(), VEXO_STATUS_OK);
  const auto start = Clock::now();
  std::this_thread::sleep_for(milliseconds(500));
  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
  uint64_t index = 0;
  ASSERT_EQ(frame.GetFrameIndex(&index), VEXO_STATUS_OK);
  // About 30 game frames have passed; the queue keeps only the newest few
  // (without dropping, this would be one of the first).
  const uint64_t passed = uint64_t(Seconds(Clock::now() - start) * 60);
  EXPECT_GE(index + 15, passed);
}

TEST_F(SoftvexoRtCapture, SyncModeStartAndStopAreHarmless) {
  SetControls("target_size=160x90");
  Init(RtParams(core.Get()));
  EXPECT_EQ(capture.CaptureStart(), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Frame> frame;
  EXPECT_EQ(Grab(frame), VEXO_STATUS_OK);
  EXPECT_EQ(capture.CaptureStop(), VEXO_STATUS_OK);
  EXPECT_EQ(Grab(frame), VEXO_STATUS_OK);
}

struct FrcCase {
  uint32_t gameFps;
  uint32_t numerator, denominator;
};

class FrcTest : public RtFixture, public ::testing::WithParamInterface<FrcCase> {};

TEST_P(FrcTest, FixedRateDubsAndSkipsGameFrames) {
  const FrcCase& c = GetParam();
  SetControls("target_size=160x90;render_fps=" + std::to_string(c.gameFps));
  RenderTargetCaptureParams params = RtParams(core.Get());
  params.frcMode = VEXO_FRC_MODE_FIXED;
  params.frameRateNumerator = c.numerator;
  params.frameRateDenominator = c.denominator;
  Init(params);

  constexpr int kFrames = 12;
  std::vector<uint64_t> indexes;
  std::vector<int64_t> stamps;
  ASSERT_NO_FATAL_FAILURE(GrabSeries(kFrames, &indexes, &stamps));
  const double rate = double(c.numerator) / c.denominator;
  const double interval = 90000.0 / rate;
  int64_t dubs = 0, skips = 0;
  for (size_t i = 1; i < indexes.size(); ++i) {
    // Frames leave on the fixed cadence (a late grab may lose slots).
    const double slots = double(stamps[i] - stamps[i - 1]) / interval;
    EXPECT_GE(slots, 0.99);
    EXPECT_NEAR(slots, std::round(slots), 0.01);
    ASSERT_GE(indexes[i], indexes[i - 1]);
    if (indexes[i] == indexes[i - 1]) ++dubs;
    if (indexes[i] > indexes[i - 1] + 1) skips += int64_t(indexes[i] - indexes[i - 1] - 1);
  }
  if (rate > c.gameFps) {
    EXPECT_GE(dubs, int64_t(kFrames) / 2 - 2);
  }
  if (rate < c.gameFps) {
    EXPECT_GE(skips, int64_t(kFrames - 1) * (int64_t(c.gameFps / rate) - 1) - 2);
  }

  StatisticsReport stats = ReadStatistics(capture);
  EXPECT_EQ(stats.Of(VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME).count, kFrames);
  EXPECT_EQ(stats.Of(VEXO_STATISTIC_TYPE::FRC_DUB_FRAME).count, dubs);
  EXPECT_EQ(stats.Of(VEXO_STATISTIC_TYPE::FRC_SKIP_FRAME).count, skips);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoRtRates, FrcTest,
                         ::testing::Values(FrcCase{30, 60000, 1000},  // dubs
                                           FrcCase{60, 20000, 1000},  // skips
                                           FrcCase{60, 60000, 1000}),
                         [](const auto& info) {
                           return "Game" + std::to_string(info.param.gameFps) + "At" +
                                  std::to_string(info.param.numerator / info.param.denominator);
                         });

// A grab that comes late gets the slots it missed at once, so no slot of the
// fixed cadence is lost; a stall longer than the catch-up window restarts
// the cadence instead of delivering its stale slots. The window is longer
// in the cadence's first second (60 slots here) than after it.
struct LateCase {
  const char* name;
  int framesBefore;  // grabbed before the delay
  int lateMs;
  bool catchesUp;
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

class LateGrabTest : public RtFixture, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateGrabTest, MissedSlotsComeAtOnceWithinTheCatchUpWindow) {
  const LateCase& c = GetParam();
  SetControls("target_size=160x90;render_fps=60");
  RenderTargetCaptureParams params = RtParams(core.Get());
  params.frcMode = VEXO_FRC_MODE_FIXED;
  params.frameRateNumerator = 60;
  params.frameRateDenominator = 1;
  Init(params);

  std::vector<uint64_t> indexes;
  std::vector<int64_t> stamps;
  ASSERT_NO_FATAL_FAILURE(GrabSeries(c.framesBefore, &indexes, &stamps));
  std::this_thread::sleep_for(std::chrono::milliseconds(c.lateMs));
  constexpr int kAfter = 12;  // more than the slots the shorter delay misses
  ASSERT_NO_FATAL_FAILURE(GrabSeries(kAfter, &indexes, &stamps));
  constexpr int64_t kSlot = 90000 / 60;
  const size_t first = size_t(c.framesBefore);  // the first grab after the delay
  const int64_t firstStep = stamps[first] - stamps[first - 1];
  if (c.catchesUp) {
    EXPECT_NEAR(firstStep, kSlot, 1);
  } else {
    // The slots past the window are gone.
    const int64_t window = int64_t(softvexo::FramePacer::kCatchUp.count());
    EXPECT_GE(firstStep, (c.lateMs - window) * 90);
  }
  for (size_t i = 1; i < stamps.size(); ++i) {
    if (i == first) continue;
    EXPECT_NEAR(stamps[i] - stamps[i - 1], kSlot, 1) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SoftvexoRtRates, LateGrabTest,
                         ::testing::Values(LateCase{"Late50ms", 61, 50, true},
                                           LateCase{"Late400ms", 61, 400, false},
                                           LateCase{"Late400msInTheFirstSecond", 1, 400, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TimeoutCase {
  uint32_t count;
  int32_t status;
};

class GrabTimeoutsTest : public RtFixture, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(GrabTimeoutsTest, FirstGrabsTimeOut) {
  SetControls("target_size=160x90;grab_timeouts=" + std::to_string(GetParam().count) +
              ";grab_timeout_status=" + std::to_string(GetParam().status));
  Init(RtParams(core.Get()));
  vexo::SmartPtr<vexo::Frame> frame;
  for (uint32_t i = 0; i < GetParam().count; ++i) {
    EXPECT_EQ(Grab(frame), GetParam().status) << i;
    EXPECT_FALSE(frame);
  }
  EXPECT_EQ(Grab(frame), VEXO_STATUS_OK);
  EXPECT_TRUE(frame);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoRtStatuses, GrabTimeoutsTest,
                         ::testing::Values(TimeoutCase{3, VEXO_STATUS_NO_NEW_FRAME}, TimeoutCase{2, VEXO_STATUS_TIMEOUT}),
                         [](const auto& info) { return "Status" + std::to_string(-info.param.status); });

// ---------------------------------------------------------------------------
// Resets and resizes

TEST_F(SoftvexoRtCapture, ResetAppliesToTheNextFrame) {
  SetControls("target_size=320x180");
  Init(RtParams(core.Get()));
  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);

  RenderTargetCaptureParams params = RtParams(core.Get(), VEXO_FOURCC_NV12, 320, 180);
  params.destinationRect = {0, 0, 160, 90};
  ASSERT_EQ(capture.CaptureFrameReset(&params), VEXO_STATUS_OK);
  ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
  LockedFrame locked(frame);
  EXPECT_EQ(locked.info.fourcc, VEXO_FOURCC_NV12);
  EXPECT_EQ(locked.info.cropWidth, 160u);
  EXPECT_EQ(locked.info.cropHeight, 90u);
  EXPECT_TRUE(locked.IsBlack(200, 100));
  EXPECT_EQ(ReadStatistics(capture).Of(VEXO_STATISTIC_TYPE::RESET).count, 1);

  RenderTargetCaptureParams effective{};
  ASSERT_EQ(capture.GetCaptureParams(&effective), VEXO_STATUS_OK);
  EXPECT_EQ(effective.outputFourcc, VEXO_FOURCC_NV12);
  EXPECT_EQ(effective.sourceRect.width, 320);
  EXPECT_EQ(effective.destinationRect.width, 160);
}

class ResizeTest : public RtFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ResizeTest, ScriptedResizeNeedsAReset) {
  const bool async = GetParam() == VEXO_RT_GRAB_MODE_ASYNC;
  SetControls("target_size=640x360;resize_at=3;resize_to=320x180");
  RenderTargetCaptureParams params = RtParams(core.Get());
  params.grabMode = GetParam();
  params.resizeHandling = VEXO_RESIZE_HANDLING_RESET;
  Init(params);
  if (async) {
    ASSERT_EQ(capture.CaptureStart(), VEXO_STATUS_OK);
  }

  vexo::SmartPtr<vexo::Frame> frame;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Grab(frame), VEXO_STATUS_OK) << i;
  EXPECT_EQ(Grab(frame), VEXO_STATUS_RESOLUTION_CHANGED);
  EXPECT_EQ(Grab(frame), VEXO_STATUS_RESOLUTION_CHANGED) << "until reset";

  RenderTargetInfo info{};
  info.processId = lumeno::platform::CurrentProcessId();
  ASSERT_EQ(capture.GetRenderTargetInfo(&info), VEXO_STATUS_OK);
  EXPECT_EQ(info.width, 320u);
  EXPECT_EQ(info.height, 180u);

  params.outputWidth = 640;
  params.outputHeight = 360;
  params.sourceRect = {0, 0, int32_t(info.width), int32_t(info.height)};
  ASSERT_EQ(capture.CaptureFrameReset(&params), VEXO_STATUS_OK);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK) << i;
    LockedFrame locked(frame);
    EXPECT_EQ(locked.info.width, 640u);
    // The new, smaller target fills the surface: its overlay is twice as big.
    EXPECT_EQ(ReadNumber([&](int x, int y) { return locked.Luma(uint32_t(2 * x), uint32_t(2 * y)); }, 0,
                         softvexo::kFrameDigitsColumn, softvexo::kFrameDigits),
              int64_t(locked.info.frameIndex));
  }
}

INSTANTIATE_TEST_SUITE_P(SoftvexoRtModes, ResizeTest,
                         ::testing::Values(VEXO_RT_GRAB_MODE_SYNC, VEXO_RT_GRAB_MODE_ASYNC),
                         [](const auto& info) { return std::string(info.param ? "Async" : "Sync"); });

struct KeepCase {
  uint32_t handling;
  int scale;        // how the 320x180 target lands in the 640x360 surface
  bool blackRight;  // the right half stays black
};

class ResizeHandlingTest : public RtFixture, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(ResizeHandlingTest, CaptureAdaptsWithoutReset) {
  SetControls("target_size=640x360;resize_at=2;resize_to=320x180");
  RenderTargetCaptureParams params = RtParams(core.Get());
  params.resizeHandling = GetParam().handling;
  Init(params);
  vexo::SmartPtr<vexo::Frame> frame;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
    LockedFrame locked(frame);
    EXPECT_EQ(locked.info.width, 640u);
    EXPECT_EQ(locked.info.height, 360u);
    const int s = GetParam().scale;
    EXPECT_EQ(ReadNumber([&](int x, int y) { return locked.Luma(uint32_t(s * x), uint32_t(s * y)); }, 0,
                         softvexo::kFrameDigitsColumn, softvexo::kFrameDigits),
              int64_t(locked.info.frameIndex));
    EXPECT_EQ(locked.IsBlack(500, 300), GetParam().blackRight);
  }
  RenderTargetInfo info{};
  info.processId = lumeno::platform::CurrentProcessId();
  ASSERT_EQ(capture.GetRenderTargetInfo(&info), VEXO_STATUS_OK);
  EXPECT_EQ(info.width, 320u);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoRtHandling, ResizeHandlingTest,
                         ::testing::Values(KeepCase{VEXO_RESIZE_HANDLING_KEEP, 1, true},
                                           KeepCase{VEXO_RESIZE_HANDLING_UPSCALE, 2, false}),
                         [](const auto& info) { return std::string(info.param.scale == 1 ? "Keep" : "Upscale"); });

// ---------------------------------------------------------------------------
// Statistics

TEST_F(SoftvexoRtCapture, StatisticsCountWhatHappened) {
  SetControls("target_size=160x90");
  Init(RtParams(core.Get()));
  constexpr int kFrames = 5;
  for (int i = 0; i < kFrames; ++i) {
    vexo::SmartPtr<vexo::Frame> frame;
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
  }
  StatisticsReport stats = ReadStatistics(capture);
  ASSERT_FALSE(stats.types.empty());
  for (const VexoGuid& type : {VEXO_STATISTIC_TYPE::TOTAL_CAPTURE, VEXO_STATISTIC_TYPE::WAIT_FOR_RENDER,
                               VEXO_STATISTIC_TYPE::GAME_RENDER, VEXO_STATISTIC_TYPE::PROCESSING}) {
    EXPECT_NE(std::find(stats.types.begin(), stats.types.end(), type), stats.types.end());
    StatisticValues v = stats.Of(type);
    EXPECT_EQ(v.count, kFrames);
    EXPECT_LE(v.minimum, v.average);
    EXPECT_LE(v.average, v.maximum);
    EXPECT_GE(v.minimum, 0.0);
  }
  // Waiting for 60 fps frames: the grabs come about 60 times a second.
  StatisticValues total = stats.Of(VEXO_STATISTIC_TYPE::TOTAL_CAPTURE);
  EXPECT_GT(total.frequency, 0.0);
  EXPECT_EQ(stats.Of(VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME).count, 0) << "no fixed rate";

  uint32_t count = uint32_t(stats.types.size()) - 1;
  std::vector<VexoGuid> small(count);
  EXPECT_EQ(stats.statistic.GetStatisticTypes(small.data(), count, &count), VEXO_STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, stats.types.size());
}

// ---------------------------------------------------------------------------
// Errors and scripted failures

TEST_F(SoftvexoRtCapture, CallsOutOfOrderOrWithBadArguments) {
  SetControls("target_size=160x90");
  OpenCapture();
  vexo::SmartPtr<vexo::Frame> frame;
  EXPECT_EQ(Grab(frame), VEXO_STATUS_NOT_INITIALIZED);
  RenderTargetCaptureParams params = RtParams(core.Get());
  EXPECT_EQ(capture.CaptureFrameReset(&params), VEXO_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(capture.CaptureStart(), VEXO_STATUS_NOT_INITIALIZED);

  RenderTargetCaptureParams bad = RtParams(nullptr);
  EXPECT_EQ(capture.CaptureFrameInit(&bad), VEXO_STATUS_INVALID_ARGUMENT) << "no core";
  bad = RtParams(core.Get(), VexoFourcc('Y', 'U', 'Y', '2'));
  EXPECT_EQ(capture.CaptureFrameInit(&bad), VEXO_STATUS_UNSUPPORTED);
  bad = RtParams(core.Get());
  bad.sourceRect = {500, 500, 10, 10};
  EXPECT_EQ(capture.CaptureFrameInit(&bad), VEXO_STATUS_INVALID_ARGUMENT) << "source outside the target";
  EXPECT_EQ(capture.CaptureFrameInit(nullptr), VEXO_STATUS_NULL_POINTER);

  ASSERT_EQ(capture.CaptureFrameInit(&params), VEXO_STATUS_OK);
  EXPECT_EQ(capture.CaptureFrameInit(&params), VEXO_STATUS_ALREADY_INITIALIZED);
  EXPECT_EQ(capture.GrabFrame(nullptr, 100), VEXO_STATUS_NULL_POINTER);
  const std::filesystem::path release = FreshReleasePath("other");
  auto live = StartHoldingChild(release);
  ASSERT_TRUE(live);
  RenderTargetInfo other{};
  other.processId = live->ProcessId();
  EXPECT_EQ(capture.GetRenderTargetInfo(&other), VEXO_STATUS_WRONG_STATE) << "bound to its process";
  std::ofstream(release).put('x');
  EXPECT_EQ(live->Wait(60000), lumeno::platform::WaitResult::Signaled);
  std::error_code ignored;
  std::filesystem::remove(release, ignored);
  std::filesystem::remove(release.string() + ".log", ignored);
  EXPECT_EQ(capture.CaptureFrameShutdown(), VEXO_STATUS_OK);
  EXPECT_EQ(Grab(frame), VEXO_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(capture.CaptureFrameShutdown(), VEXO_STATUS_OK) << "twice is harmless";
}

struct FailCase {
  const char* operation;
  VexoStatus (*call)(RtFixture&);
};

class RtFailTest : public RtFixture, public ::testing::WithParamInterface<FailCase> {
 public:
  // A capture that is initialised and has one frame, as far as the scripted
  // operation lets it.
  static vexo::SmartPtr<vexo::Frame> FirstFrame(RtFixture& f) {
    RenderTargetCaptureParams params = RtParams(f.core.Get());
    EXPECT_EQ(f.capture.CaptureFrameInit(&params), VEXO_STATUS_OK);
    vexo::SmartPtr<vexo::Frame> frame;
    EXPECT_EQ(f.capture.GrabFrame(frame.Receive(), 1000), VEXO_STATUS_OK);
    return frame;
  }
};

TEST_P(RtFailTest, ScriptedStatusIsAnswered) {
  SetControls(std::string("target_size=160x90;fail=") + GetParam().operation + ":-77");
  capture = Create<vexo::RtCapture>(VEXO_IID_ICAPTURE);
  ASSERT_TRUE(capture);
  target.processId = lumeno::platform::CurrentProcessId();
  if (std::string(GetParam().operation) != "GetRenderTargetInfo") {
    ASSERT_EQ(capture.GetRenderTargetInfo(&target), VEXO_STATUS_OK);
  }
  EXPECT_EQ(GetParam().call(*this), -77);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoRtOperations, RtFailTest,
    ::testing::Values(
        FailCase{"GetRenderTargetInfo", [](RtFixture& f) { return f.capture.GetRenderTargetInfo(&f.target); }},
        FailCase{"CaptureFrameInit",
                 [](RtFixture& f) {
                   RenderTargetCaptureParams p = RtParams(f.core.Get());
                   return f.capture.CaptureFrameInit(&p);
                 }},
        FailCase{"CaptureFrameReset",
                 [](RtFixture& f) {
                   RtFailTest::FirstFrame(f);
                   RenderTargetCaptureParams p = RtParams(f.core.Get());
                   return f.capture.CaptureFrameReset(&p);
                 }},
        FailCase{"CaptureStart", [](RtFixture& f) { return RtFailTest::FirstFrame(f), f.capture.CaptureStart(); }},
        FailCase{"CaptureStop", [](RtFixture& f) { return RtFailTest::FirstFrame(f), f.capture.CaptureStop(); }},
        FailCase{"GrabFrame",
                 [](RtFixture& f) {
                   RenderTargetCaptureParams p = RtParams(f.core.Get());
                   EXPECT_EQ(f.capture.CaptureFrameInit(&p), VEXO_STATUS_OK);
                   vexo::SmartPtr<vexo::Frame> frame;
                   return f.capture.GrabFrame(frame.Receive(), 1000);
                 }},
        FailCase{"CaptureFrameShutdown",
                 [](RtFixture& f) { return RtFailTest::FirstFrame(f), f.capture.CaptureFrameShutdown(); }},
        FailCase{"GetCaptureParams",
                 [](RtFixture& f) {
                   RtFailTest::FirstFrame(f);
                   RenderTargetCaptureParams p{};
                   return f.capture.GetCaptureParams(&p);
                 }},
        FailCase{"QueryInterface",
                 [](RtFixture& f) {
                   vexo::SmartPtr<vexo::Statistic> statistic;
                   return f.capture.QueryInterface(VEXO_IID_STATISTIC, statistic.Receive());
                 }},
        FailCase{"Lock",
                 [](RtFixture& f) {
                   FrameInfo info{};
                   return RtFailTest::FirstFrame(f).Lock(&info, VEXO_LOCK_READ);
                 }},
        FailCase{"Unlock",
                 [](RtFixture& f) {
                   auto frame = RtFailTest::FirstFrame(f);
                   FrameInfo info{};
                   EXPECT_EQ(frame.Lock(&info, VEXO_LOCK_READ), VEXO_STATUS_OK);
                   return frame.Unlock();
                 }}),
    [](const auto& info) { return std::string(info.param.operation); });

TEST_F(SoftvexoRtCapture, PositiveScriptedStatusStillDoesTheWork) {
  SetControls("target_size=160x90;fail=CaptureFrameInit:5");
  OpenCapture();
  RenderTargetCaptureParams params = RtParams(core.Get());
  EXPECT_EQ(capture.CaptureFrameInit(&params), 5);
  vexo::SmartPtr<vexo::Frame> frame;
  EXPECT_EQ(Grab(frame), VEXO_STATUS_OK);
}

}  // namespace
}  // namespace softvexo_test
