// Render-target capture of a real X client by its process ID: the
// process's window is the target, its own pixels arrive in every output
// format, animation shows, a resize gives the resize status, a covering
// window does not show, a process without a window gets its own status,
// and clients without _NET_WM_PID (xlogo) are found through X-Resource.
#include <csignal>
#include <chrono>
#include <thread>

#include "x11_capture.h"

namespace softvexo_x11_test {
namespace {

using namespace lumeno::test::x11colours;
using softvexo_test::Create;
using softvexo_test::LockedFrame;
using softvexo_test::RtParams;
using softvexo_test::SetControls;

class X11RenderTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    softvexo_test::ClearControls();
    ASSERT_NE(softvexo_test::Vexo().createInstance, nullptr);
    LUMENO_START_XVFB(server_, 640, 480);
    SetDisplay(server_.display().c_str());
    core_ = Create<vexo::Core>(VEXO_IID_ICORE);
    ASSERT_TRUE(core_);
  }
  void TearDown() override { SetDisplay(nullptr); }

  // A capture bound to process `pid`'s window (waiting for it to appear).
  void Bind(uint32_t pid) {
    capture_ = Create<vexo::RtCapture>(VEXO_IID_ICAPTURE);
    ASSERT_TRUE(capture_);
    ASSERT_EQ(WaitForWindow(capture_, pid, &target_), VEXO_STATUS_OK);
  }

  VexoStatus Grab(vexo::SmartPtr<vexo::Frame>& frame) { return capture_.GrabFrame(frame.Receive(), 2000); }

  // The four quadrants of the client's w x h window in `frame`.
  void ExpectQuadrants(const vexo::SmartPtr<vexo::Frame>& frame, uint32_t w, uint32_t h) {
    LockedFrame locked(frame);
    ASSERT_EQ(locked.status, VEXO_STATUS_OK);
    EXPECT_TRUE(ShowsColour(locked, w / 4, h / 4, kTopLeft));
    EXPECT_TRUE(ShowsColour(locked, 3 * w / 4, h / 4, kTopRight));
    EXPECT_TRUE(ShowsColour(locked, w / 4, 3 * h / 4, kBottomLeft));
    EXPECT_TRUE(ShowsColour(locked, 3 * w / 4, 3 * h / 4, kBottomRight));
  }

  XvfbServer server_;
  vexo::SmartPtr<vexo::Core> core_;
  vexo::SmartPtr<vexo::RtCapture> capture_;
  RenderTargetInfo target_{};
};

// The target's size is the window's; its colours arrive in each format, in
// sync and async grabs, from a client found by _NET_WM_PID or, without it,
// by X-Resource.
TEST_F(X11RenderTarget, WindowColoursArriveInEveryFormatAndGrabMode) {
  struct Case {
    const char* name;
    uint32_t fourcc;
    uint32_t grabMode;
    bool pid;
  };
  const Case cases[] = {
      {"BGR4 sync", VEXO_FOURCC_BGR4, VEXO_RT_GRAB_MODE_SYNC, true},
      {"RGB4 sync", VEXO_FOURCC_RGB4, VEXO_RT_GRAB_MODE_SYNC, true},
      {"NV12 async", VEXO_FOURCC_NV12, VEXO_RT_GRAB_MODE_ASYNC, true},
      {"BGR4 without _NET_WM_PID", VEXO_FOURCC_BGR4, VEXO_RT_GRAB_MODE_SYNC, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    X11Client client;
    std::vector<std::string> arguments = {"--size", "320x240", "--pos", "50,60"};
    if (!c.pid) arguments.push_back("--no-pid");
    ASSERT_NO_FATAL_FAILURE(StartClient(client, server_, arguments));
    ASSERT_NO_FATAL_FAILURE(Bind(client.pid()));
    EXPECT_EQ(target_.width, 320u);
    EXPECT_EQ(target_.height, 240u);
    RenderTargetCaptureParams params = RtParams(core_.Get(), c.fourcc);
    params.grabMode = c.grabMode;
    ASSERT_EQ(capture_.CaptureFrameInit(&params), VEXO_STATUS_OK);
    if (c.grabMode == VEXO_RT_GRAB_MODE_ASYNC) {
      ASSERT_EQ(capture_.CaptureStart(), VEXO_STATUS_OK);
    }
    vexo::SmartPtr<vexo::Frame> frame;
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
    ExpectQuadrants(frame, 320, 240);
    EXPECT_EQ(capture_.CaptureFrameShutdown(), VEXO_STATUS_OK);
  }
}

// Output size and rectangles act on the window's pixels as on the
// synthetic picture: the top-left quadrant alone, scaled to 80x60 and
// placed at 20,10 of a 120x80 surface, with black around it.
TEST_F(X11RenderTarget, SourceAndDestinationRectanglesApply) {
  X11Client client;
  ASSERT_NO_FATAL_FAILURE(StartClient(client, server_, {"--size", "320x240"}));
  ASSERT_NO_FATAL_FAILURE(Bind(client.pid()));
  RenderTargetCaptureParams params = RtParams(core_.Get(), VEXO_FOURCC_BGR4, 120, 80);
  params.sourceRect = {0, 0, 160, 120};
  params.destinationRect = {20, 10, 80, 60};
  ASSERT_EQ(capture_.CaptureFrameInit(&params), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
  LockedFrame locked(frame);
  EXPECT_EQ(locked.info.width, 120u);
  EXPECT_TRUE(ShowsColour(locked, 60, 40, kTopLeft));
  EXPECT_TRUE(ShowsColour(locked, 95, 65, kTopLeft));
  EXPECT_TRUE(ShowsColour(locked, 5, 5, 0x000000));
  EXPECT_TRUE(ShowsColour(locked, 110, 75, 0x000000));
}

// The pointer rests on the window's top-left quadrant: mouse mode blend
// puts the cursor there, at the window's own coordinates; without it the
// quadrant is whole.
TEST_F(X11RenderTarget, CursorIsBlendedInAtThePointerWithMouseModeBlend) {
  X11Client client;
  ASSERT_NO_FATAL_FAILURE(StartClient(client, server_, {"--size", "320x240", "--pos", "50,60"}));
  ASSERT_TRUE(WarpPointer(server_.display(), 50 + 80, 60 + 60));
  ASSERT_NO_FATAL_FAILURE(Bind(client.pid()));
  for (uint32_t mouseMode : {VEXO_MOUSE_MODE_NONE, VEXO_MOUSE_MODE_BLEND}) {
    SCOPED_TRACE("mouse mode " + std::to_string(mouseMode));
    RenderTargetCaptureParams params = RtParams(core_.Get(), VEXO_FOURCC_BGR4);
    params.mouseMode = mouseMode;
    ASSERT_EQ(capture_.CaptureFrameInit(&params), VEXO_STATUS_OK);
    vexo::SmartPtr<vexo::Frame> frame;
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
    LockedFrame locked(frame);
    int differing = 0;
    for (uint32_t y = 60 - 20; y < 60 + 20; ++y)
      for (uint32_t x = 80 - 20; x < 80 + 20; ++x) differing += !ShowsColour(locked, x, y, kTopLeft);
    if (mouseMode == VEXO_MOUSE_MODE_BLEND) {
      EXPECT_GT(differing, 10);
    } else {
      EXPECT_EQ(differing, 0);
    }
    EXPECT_EQ(capture_.CaptureFrameShutdown(), VEXO_STATUS_OK);
  }
}

// Grabs until the picture differs from the first one (at most `tries`
// grabs); whether it did.
bool PictureChanges(vexo::SmartPtr<vexo::RtCapture>& capture, int tries) {
  std::vector<uint8_t> first;
  for (int i = 0; i < tries; ++i) {
    vexo::SmartPtr<vexo::Frame> frame;
    if (capture.GrabFrame(frame.Receive(), 2000) != VEXO_STATUS_OK) return false;
    LockedFrame locked(frame);
    if (locked.status != VEXO_STATUS_OK) return false;
    const uint8_t* p = locked.info.plane0;
    std::vector<uint8_t> pixels(p, p + size_t(locked.info.pitch) * locked.info.height);
    if (first.empty())
      first = std::move(pixels);
    else if (pixels != first)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return false;
}

// The frames change, and the statistics count them as for the synthetic
// target: one TOTAL_CAPTURE and one PROCESSING per grab.
TEST_F(X11RenderTarget, FramesChangeWhileTheClientAnimates) {
  X11Client client;
  ASSERT_NO_FATAL_FAILURE(StartClient(client, server_, {"--size", "320x240"}));
  ASSERT_NO_FATAL_FAILURE(Bind(client.pid()));
  const RenderTargetCaptureParams params = RtParams(core_.Get(), VEXO_FOURCC_BGR4);
  ASSERT_EQ(capture_.CaptureFrameInit(&params), VEXO_STATUS_OK);
  EXPECT_TRUE(PictureChanges(capture_, 30));
  const softvexo_test::StatisticsReport stats = softvexo_test::ReadStatistics(capture_);
  const int64_t grabs = stats.Of(VEXO_STATISTIC_TYPE::TOTAL_CAPTURE).count;
  EXPECT_GE(grabs, 2);
  EXPECT_EQ(stats.Of(VEXO_STATISTIC_TYPE::PROCESSING).count, grabs);
}

// glxgears: a real OpenGL program (Mesa's software renderer through
// Xvfb's GLX), which sets no _NET_WM_PID of its own.
TEST_F(X11RenderTarget, GlxgearsIsFoundAndItsFramesChange) {
  X11Client gears;
  std::string why;
  ASSERT_TRUE(gears.Start(server_.display(), {"glxgears"}, false, &why)) << why;
  ASSERT_NO_FATAL_FAILURE(Bind(gears.pid()));
  EXPECT_GT(target_.width, 0u);
  const RenderTargetCaptureParams params = RtParams(core_.Get(), VEXO_FOURCC_BGR4);
  ASSERT_EQ(capture_.CaptureFrameInit(&params), VEXO_STATUS_OK);
  EXPECT_TRUE(PictureChanges(capture_, 60));
}

// xlogo (an Xt program: no _NET_WM_PID) is found through X-Resource; its
// window shows its logo: black and white pixels both.
TEST_F(X11RenderTarget, XlogoIsFoundThroughXResource) {
  X11Client logo;
  std::string why;
  ASSERT_TRUE(logo.Start(server_.display(), {"xlogo", "-geometry", "200x200+10+10"}, false, &why)) << why;
  ASSERT_NO_FATAL_FAILURE(Bind(logo.pid()));
  EXPECT_EQ(target_.width, 200u);
  EXPECT_EQ(target_.height, 200u);
  const RenderTargetCaptureParams params = RtParams(core_.Get(), VEXO_FOURCC_BGR4);
  ASSERT_EQ(capture_.CaptureFrameInit(&params), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
  LockedFrame locked(frame);
  int dark = 0, light = 0;
  for (uint32_t y = 0; y < 200; y += 4)
    for (uint32_t x = 0; x < 200; x += 4) {
      const int green = locked.At(x, y)[1];
      dark += green < 64;
      light += green > 192;
    }
  EXPECT_GT(dark, 0);
  EXPECT_GT(light, 0);
}

// A second window of the client covers the middle of the first: the
// screen shows it (the display capture sees it), the window's capture does
// not.
TEST_F(X11RenderTarget, CoveringWindowDoesNotShow) {
  X11Client client;
  ASSERT_NO_FATAL_FAILURE(StartClient(client, server_, {"--size", "320x240", "--cover"}));
  ASSERT_NO_FATAL_FAILURE(Bind(client.pid()));
  EXPECT_EQ(target_.width, 320u);  // the larger of its two windows
  const RenderTargetCaptureParams params = RtParams(core_.Get(), VEXO_FOURCC_BGR4);
  ASSERT_EQ(capture_.CaptureFrameInit(&params), VEXO_STATUS_OK);
  // (120, 90) lies in the top-left quadrant and under the cover (80..240,
  // 60..180). No frame shows the cover there; once the client painted the
  // window again after the capture took it over (a first frame may still
  // hold the background there), the quadrant shows.
  bool quadrant = false;
  for (int i = 0; i < 30 && !quadrant; ++i) {
    vexo::SmartPtr<vexo::Frame> frame;
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
    LockedFrame locked(frame);
    EXPECT_FALSE(ShowsColour(locked, 120, 90, kCover)) << "frame " << i;
    quadrant = ShowsColour(locked, 120, 90, kTopLeft);
  }
  EXPECT_TRUE(quadrant);

  auto enumerator = Create<vexo::DisplayEnumerator>(VEXO_IID_DISPLAY_ENUMERATOR);
  vexo::SmartPtr<vexo::Display> display;
  ASSERT_EQ(enumerator.GetDisplayBySequence(0, display.Receive()), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::DtCapture> screen;
  ASSERT_EQ(display.CreateCapture(screen.Receive()), VEXO_STATUS_OK);
  DesktopCaptureParams p{};
  p.display = display.Get();
  p.core = core_.Get();
  p.outputFourcc = VEXO_FOURCC_BGR4;
  ASSERT_EQ(screen.CaptureFrameInit(&p), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Frame> shown;
  ASSERT_EQ(screen.GrabFrame(shown.Receive(), 2000), VEXO_STATUS_OK);
  LockedFrame screenFrame(shown);
  EXPECT_TRUE(ShowsColour(screenFrame, 120, 90, kCover));
}

// The client takes 200x150 on SIGUSR1. Resize handling 1 (reset): every grab
// answers -43 until CaptureFrameReset, after which the target has the new
// size and frames come again. Handling 2 (keep): frames go on, the new
// picture fitted into the old surface.
TEST_F(X11RenderTarget, WindowResizeGivesTheResizeStatus) {
  for (uint32_t handling : {VEXO_RESIZE_HANDLING_RESET, VEXO_RESIZE_HANDLING_KEEP}) {
    SCOPED_TRACE("resize handling " + std::to_string(handling));
    X11Client client;
    ASSERT_NO_FATAL_FAILURE(StartClient(client, server_, {"--size", "320x240", "--resize-to", "200x150"}));
    ASSERT_NO_FATAL_FAILURE(Bind(client.pid()));
    RenderTargetCaptureParams params = RtParams(core_.Get(), VEXO_FOURCC_BGR4);
    params.resizeHandling = handling;
    ASSERT_EQ(capture_.CaptureFrameInit(&params), VEXO_STATUS_OK);
    vexo::SmartPtr<vexo::Frame> frame;
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
    ASSERT_TRUE(client.Signal(SIGUSR1));
    // Grabs until the resize shows: a status, or (keep) the old window's
    // bottom-right corner gone black.
    VexoStatus status = VEXO_STATUS_OK;
    bool smaller = false;
    for (int i = 0; i < 200 && status == VEXO_STATUS_OK && !smaller; ++i) {
      vexo::SmartPtr<vexo::Frame> next;
      status = Grab(next);
      if (status == VEXO_STATUS_OK) smaller = ShowsColour(LockedFrame(next), 260, 200, 0x000000);
    }
    if (handling == VEXO_RESIZE_HANDLING_RESET) {
      ASSERT_EQ(status, VEXO_STATUS_RESOLUTION_CHANGED);
      vexo::SmartPtr<vexo::Frame> again;
      EXPECT_EQ(Grab(again), VEXO_STATUS_RESOLUTION_CHANGED);
      params = RtParams(core_.Get(), VEXO_FOURCC_BGR4);
      ASSERT_EQ(capture_.CaptureFrameReset(&params), VEXO_STATUS_OK);
      RenderTargetInfo info{};
      info.processId = client.pid();
      ASSERT_EQ(capture_.GetRenderTargetInfo(&info), VEXO_STATUS_OK);
      EXPECT_EQ(info.width, 200u);
      EXPECT_EQ(info.height, 150u);
      ASSERT_EQ(Grab(again), VEXO_STATUS_OK);
      ExpectQuadrants(again, 200, 150);
    } else {
      ASSERT_EQ(status, VEXO_STATUS_OK);
      ASSERT_TRUE(smaller);
      vexo::SmartPtr<vexo::Frame> kept;
      ASSERT_EQ(Grab(kept), VEXO_STATUS_OK);
      LockedFrame locked(kept);
      EXPECT_EQ(locked.info.width, 320u);   // the surface stays
      EXPECT_EQ(locked.info.cropWidth, 320u);
      EXPECT_TRUE(ShowsColour(locked, 50, 37, kTopLeft));  // the new picture, unscaled at the top left
      EXPECT_TRUE(ShowsColour(locked, 150, 112, kBottomRight));
      EXPECT_TRUE(ShowsColour(locked, 260, 200, 0x000000));
    }
    EXPECT_EQ(capture_.CaptureFrameShutdown(), VEXO_STATUS_OK);
  }
}

// The client replaces its window with one of 200x150: the capture follows
// it to the new window, as a resize (-43 until a reset, then the new size).
TEST_F(X11RenderTarget, ReplacedWindowIsFollowed) {
  X11Client client;
  ASSERT_NO_FATAL_FAILURE(StartClient(client, server_, {"--size", "320x240", "--replace-with", "200x150"}));
  ASSERT_NO_FATAL_FAILURE(Bind(client.pid()));
  RenderTargetCaptureParams params = RtParams(core_.Get(), VEXO_FOURCC_BGR4);
  ASSERT_EQ(capture_.CaptureFrameInit(&params), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Frame> frame;
  ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
  ASSERT_TRUE(client.Signal(SIGUSR2));
  VexoStatus status = VEXO_STATUS_OK;
  for (int i = 0; i < 200 && status == VEXO_STATUS_OK; ++i) {
    vexo::SmartPtr<vexo::Frame> next;
    status = Grab(next);
  }
  ASSERT_EQ(status, VEXO_STATUS_RESOLUTION_CHANGED);
  ASSERT_EQ(capture_.CaptureFrameReset(&params), VEXO_STATUS_OK);
  RenderTargetInfo info{};
  info.processId = client.pid();
  ASSERT_EQ(capture_.GetRenderTargetInfo(&info), VEXO_STATUS_OK);
  EXPECT_EQ(info.width, 200u);
  EXPECT_EQ(info.height, 150u);
  // The new window may show its background until the client painted it.
  bool painted = false;
  for (int i = 0; i < 30 && !painted; ++i) {
    vexo::SmartPtr<vexo::Frame> next;
    ASSERT_EQ(Grab(next), VEXO_STATUS_OK);
    LockedFrame locked(next);
    EXPECT_EQ(locked.info.width, 200u);
    painted = ShowsColour(locked, 150, 112, kBottomRight);
  }
  EXPECT_TRUE(painted);
}

// A process that lives but shows no window answers VEXO_STATUS_NOT_READY
// (the session prints it and fails), unlike a process that does not exist
// (VEXO_STATUS_NOT_FOUND). video=x11 without a server: UNSUPPORTED.
TEST_F(X11RenderTarget, ProcessWithoutWindowAndMissingServerHaveTheirStatuses) {
  X11Client client;
  ASSERT_NO_FATAL_FAILURE(StartClient(client, server_, {"--no-window"}));
  auto capture = Create<vexo::RtCapture>(VEXO_IID_ICAPTURE);
  RenderTargetInfo info{};
  info.processId = client.pid();
  EXPECT_EQ(capture.GetRenderTargetInfo(&info), VEXO_STATUS_NOT_READY);
  info.processId = softvexo_test::EndedProcessId();
  EXPECT_EQ(capture.GetRenderTargetInfo(&info), VEXO_STATUS_NOT_FOUND);

  SetDisplay(nullptr);
  SetControls("video=x11");
  auto withoutServer = Create<vexo::RtCapture>(VEXO_IID_ICAPTURE);
  info.processId = client.pid();
  EXPECT_EQ(withoutServer.GetRenderTargetInfo(&info), VEXO_STATUS_UNSUPPORTED);
  SetControls("video=synthetic");
  auto synthetic = Create<vexo::RtCapture>(VEXO_IID_ICAPTURE);
  EXPECT_EQ(synthetic.GetRenderTargetInfo(&info), VEXO_STATUS_OK);
  EXPECT_EQ(info.width, 1280u);
}

}  // namespace
}  // namespace softvexo_x11_test
