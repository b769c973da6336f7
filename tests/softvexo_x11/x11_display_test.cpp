// Displays and display capture from an X server: RandR monitors as the
// displays, the monitor's area of the screen as the picture, the cursor
// blended in; the choice between the X server and the synthetic displays;
// and the scripted failures, which work with either source.
#include <memory>

#include "x11_capture.h"

namespace softvexo_x11_test {
namespace {

using namespace lumeno::test::x11colours;
using softvexo_test::Create;
using softvexo_test::LockedFrame;
using softvexo_test::Query;
using softvexo_test::SetControls;

struct DisplayShape {
  uint32_t number = 0, id = 0, width = 0, height = 0;
  bool primary = false;
};

DisplayShape ShapeOf(const vexo::SmartPtr<vexo::Display>& display) {
  DisplayShape s;
  auto attributes = Query<vexo::Attributes>(display, VEXO_IID_IATTRIBUTES);
  if (!attributes) return s;
  EXPECT_EQ(attributes.GetUInt32(softvexo::kDisplayNumberKey, &s.number), VEXO_STATUS_OK);
  EXPECT_EQ(attributes.GetUInt32(softvexo::kDisplayIdKey, &s.id), VEXO_STATUS_OK);
  EXPECT_EQ(attributes.GetUInt32(softvexo::kDisplayWidthKey, &s.width), VEXO_STATUS_OK);
  EXPECT_EQ(attributes.GetUInt32(softvexo::kDisplayHeightKey, &s.height), VEXO_STATUS_OK);
  EXPECT_EQ(attributes.GetBool(softvexo::kDisplayPrimaryKey, &s.primary), VEXO_STATUS_OK);
  return s;
}

vexo::SmartPtr<vexo::Display> DisplayAt(uint32_t sequence, VexoStatus* status) {
  auto enumerator = Create<vexo::DisplayEnumerator>(VEXO_IID_DISPLAY_ENUMERATOR);
  vexo::SmartPtr<vexo::Display> display;
  *status = enumerator ? enumerator.GetDisplayBySequence(sequence, display.Receive()) : VEXO_STATUS_FAIL;
  return display;
}

// An 800x600 Xvfb with two monitors of its own beside the screen's: L
// (400x600 at 0,0) and R (400x300 at 400,0), R the primary; RandR lists
// them R, L, screen. The test client covers R exactly.
class X11Displays : public ::testing::Test {
 protected:
  void SetUp() override {
    softvexo_test::ClearControls();
    ASSERT_NE(softvexo_test::Vexo().createInstance, nullptr);
    LUMENO_START_XVFB(server_, 800, 600);
    ASSERT_TRUE(server_.Run({"xrandr", "--setmonitor", "L", "400/100x600/100+0+0", "none"}));
    ASSERT_TRUE(server_.Run({"xrandr", "--setmonitor", "*R", "400/100x300/100+400+0", "none"}));
    ASSERT_NO_FATAL_FAILURE(StartClient(client_, server_, {"--pos", "400,0", "--size", "400x300"}));
    SetDisplay(server_.display().c_str());
    core_ = Create<vexo::Core>(VEXO_IID_ICORE);
    ASSERT_TRUE(core_);
  }
  void TearDown() override { SetDisplay(nullptr); }

  // A capture of display `sequence` initialised with `fourcc`, whole
  // display, no scaling.
  vexo::SmartPtr<vexo::DtCapture> Capture(uint32_t sequence, uint32_t fourcc, uint32_t mouseMode = VEXO_MOUSE_MODE_NONE) {
    VexoStatus status;
    display_ = DisplayAt(sequence, &status);
    EXPECT_EQ(status, VEXO_STATUS_OK);
    vexo::SmartPtr<vexo::DtCapture> capture;
    if (!display_) return capture;
    EXPECT_EQ(display_.CreateCapture(capture.Receive()), VEXO_STATUS_OK);
    DesktopCaptureParams p{};
    p.display = display_.Get();
    p.core = core_.Get();
    p.outputFourcc = fourcc;
    p.mouseMode = mouseMode;
    EXPECT_EQ(capture.CaptureFrameInit(&p), VEXO_STATUS_OK);
    return capture;
  }

  XvfbServer server_;
  X11Client client_;
  vexo::SmartPtr<vexo::Core> core_;
  vexo::SmartPtr<vexo::Display> display_;
};

TEST_F(X11Displays, AreTheMonitorsPrimaryFirstWithTheServersSizesAndIds) {
  const DisplayShape want[] = {{1, 0, 400, 300, true}, {2, 0, 400, 600, false}, {3, 0, 800, 600, false}};
  std::vector<uint32_t> ids;
  for (uint32_t sequence = 0; sequence < 3; ++sequence) {
    VexoStatus status;
    const auto display = DisplayAt(sequence, &status);
    ASSERT_EQ(status, VEXO_STATUS_OK) << "sequence " << sequence;
    const DisplayShape got = ShapeOf(display);
    EXPECT_EQ(got.number, want[sequence].number);
    EXPECT_EQ(got.width, want[sequence].width) << "sequence " << sequence;
    EXPECT_EQ(got.height, want[sequence].height) << "sequence " << sequence;
    EXPECT_EQ(got.primary, want[sequence].primary) << "sequence " << sequence;
    EXPECT_NE(got.id, 0u);
    ids.push_back(got.id);
  }
  VexoStatus status;
  EXPECT_FALSE(DisplayAt(3, &status));
  EXPECT_EQ(status, VEXO_STATUS_NOT_FOUND);

  // The ids find the same monitors again.
  auto enumerator = Create<vexo::DisplayEnumerator>(VEXO_IID_DISPLAY_ENUMERATOR);
  for (uint32_t i = 0; i < ids.size(); ++i) {
    vexo::SmartPtr<vexo::Display> byId;
    ASSERT_EQ(enumerator.GetDisplayById(ids[i], byId.Receive()), VEXO_STATUS_OK);
    EXPECT_EQ(ShapeOf(byId).number, i + 1);
  }
  vexo::SmartPtr<vexo::Display> none;
  EXPECT_EQ(enumerator.GetDisplayById(101, none.Receive()), VEXO_STATUS_NOT_FOUND);
}

// Display 1 (R) is exactly the client's window; display 3 (the whole
// screen) holds it at 400,0 and the empty root (black) to its left.
TEST_F(X11Displays, CaptureShowsWhatTheClientPaintedThere) {
  for (uint32_t fourcc : {VEXO_FOURCC_BGR4, VEXO_FOURCC_RGB4, VEXO_FOURCC_NV12}) {
    SCOPED_TRACE(fourcc == VEXO_FOURCC_NV12 ? "NV12" : fourcc == VEXO_FOURCC_RGB4 ? "RGB4" : "BGR4");
    auto capture = Capture(0, fourcc);
    ASSERT_TRUE(capture);
    vexo::SmartPtr<vexo::Frame> frame;
    ASSERT_EQ(capture.GrabFrame(frame.Receive(), 2000), VEXO_STATUS_OK);
    LockedFrame locked(frame);
    ASSERT_EQ(locked.status, VEXO_STATUS_OK);
    EXPECT_EQ(locked.info.width, 400u);
    EXPECT_EQ(locked.info.height, 300u);
    EXPECT_TRUE(ShowsColour(locked, 100, 75, kTopLeft));
    EXPECT_TRUE(ShowsColour(locked, 300, 75, kTopRight));
    EXPECT_TRUE(ShowsColour(locked, 100, 225, kBottomLeft));
    EXPECT_TRUE(ShowsColour(locked, 300, 225, kBottomRight));
  }
  auto whole = Capture(2, VEXO_FOURCC_BGR4);
  ASSERT_TRUE(whole);
  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(whole.GrabFrame(frame.Receive(), 2000), VEXO_STATUS_OK);
  LockedFrame locked(frame);
  EXPECT_EQ(locked.info.width, 800u);
  EXPECT_TRUE(ShowsColour(locked, 500, 75, kTopLeft));
  EXPECT_TRUE(ShowsColour(locked, 700, 225, kBottomRight));
  EXPECT_TRUE(ShowsColour(locked, 200, 300, 0x000000));
}

// The pointer rests on the client's top-left quadrant: with mouse mode
// blend the cursor's pixels differ from the quadrant's colour there, and
// without it the quadrant is whole.
TEST_F(X11Displays, CursorIsBlendedInAtThePointerWithMouseModeBlend) {
  ASSERT_TRUE(WarpPointer(server_.display(), 400 + 100, 75));
  auto differing = [&](uint32_t mouseMode) {
    auto capture = Capture(0, VEXO_FOURCC_BGR4, mouseMode);
    vexo::SmartPtr<vexo::Frame> frame;
    EXPECT_EQ(capture.GrabFrame(frame.Receive(), 2000), VEXO_STATUS_OK);
    LockedFrame locked(frame);
    int count = 0;
    for (uint32_t y = 75 - 20; y < 75 + 20; ++y)
      for (uint32_t x = 100 - 20; x < 100 + 20; ++x) count += !ShowsColour(locked, x, y, kTopLeft);
    return count;
  };
  EXPECT_EQ(differing(VEXO_MOUSE_MODE_NONE), 0);
  EXPECT_GT(differing(VEXO_MOUSE_MODE_BLEND), 10);
}

// Scripted failures and time-outs are the shared path's: they act on the X
// server's capture as on the synthetic one.
TEST_F(X11Displays, ScriptedFailuresWorkOnTheServersDisplays) {
  SetControls("fail=GrabFrame:-8@2");
  auto capture = Capture(0, VEXO_FOURCC_BGR4);
  ASSERT_TRUE(capture);
  for (int i = 0; i < 2; ++i) {
    vexo::SmartPtr<vexo::Frame> frame;
    EXPECT_EQ(capture.GrabFrame(frame.Receive(), 2000), VEXO_STATUS_OK) << "grab " << i;
  }
  vexo::SmartPtr<vexo::Frame> frame;
  EXPECT_EQ(capture.GrabFrame(frame.Receive(), 2000), VEXO_STATUS_UNSUPPORTED);
  SetControls("grab_timeouts=1");
  auto timing = Capture(0, VEXO_FOURCC_BGR4);
  ASSERT_TRUE(timing);
  EXPECT_EQ(timing.GrabFrame(frame.Receive(), 2000), VEXO_STATUS_NO_NEW_FRAME);
  EXPECT_EQ(timing.GrabFrame(frame.Receive(), 2000), VEXO_STATUS_OK);
  SetControls("fail=GetDisplayBySequence:-3");
  VexoStatus status;
  EXPECT_FALSE(DisplayAt(0, &status));
  EXPECT_EQ(status, VEXO_STATUS_INVALID_ARGUMENT);
}

// Which displays a caller gets, by the controls and DISPLAY.
TEST_F(X11Displays, SourceFollowsTheControlsAndDisplay) {
  struct Case {
    const char* controls;
    const char* display;  // null: unset; "server": the test's Xvfb
    VexoStatus status;
    uint32_t width;  // of display number 1
  };
  const Case cases[] = {
      {"", "server", VEXO_STATUS_OK, 400},
      {"video=x11", "server", VEXO_STATUS_OK, 400},
      {"video=synthetic", "server", VEXO_STATUS_OK, 1920},
      {"", nullptr, VEXO_STATUS_OK, 1920},
      {"", ":4093", VEXO_STATUS_OK, 1920},  // no server there
      {"video=x11", nullptr, VEXO_STATUS_UNSUPPORTED, 0},
      {"video=x11", ":4093", VEXO_STATUS_UNSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.controls) + " DISPLAY=" + (c.display ? c.display : "(unset)"));
    SetControls(c.controls);
    const std::string display = c.display && std::string(c.display) == "server" ? server_.display() : "";
    SetDisplay(c.display ? (display.empty() ? c.display : display.c_str()) : nullptr);
    VexoStatus status;
    const auto first = DisplayAt(0, &status);
    EXPECT_EQ(status, c.status);
    if (c.status == VEXO_STATUS_OK) {
      EXPECT_EQ(ShapeOf(first).width, c.width);
    }
  }
}

}  // namespace
}  // namespace softvexo_x11_test
