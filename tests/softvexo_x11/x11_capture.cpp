/*
 * Supplies the steps that the X11 capture tests share: starting the painting client, waiting until
 * a capture finds its window, moving the pointer, and judging one pixel of a locked frame. A test
 * starts the client first, then polls for its window, and compares pixels once a grabbed frame is
 * locked. No state is kept between calls.
 */
#include "x11_capture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace softvexo_x11_test {
namespace {

// Rounds to the nearest integer by adding 0.5 before the cast truncates: 81.48 gives 81.
int Clip(double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v + 0.5); }

}  // namespace

::testing::AssertionResult ShowsColour(const softvexo_test::LockedFrame& frame, uint32_t x, uint32_t y,
                                       uint32_t rgb) {
  using namespace lumeno::test::x11colours;
  const int r = Red(rgb), g = Green(rgb), b = Blue(rgb);
  const FrameInfo& info = frame.info;
  if (frame.status != VEXO_STATUS_OK) return ::testing::AssertionFailure() << "the frame did not lock";
  if (x >= info.width || y >= info.height) return ::testing::AssertionFailure() << "outside the frame";
  char text[96];
  if (info.fourcc == VEXO_FOURCC_NV12) {
    const int Y = frame.At(x, y)[0];
    // Two rows and two columns share one U, V pair, so pixel (101, 75) reads bytes 100 and 101 of
    // chroma row 37.
    const uint8_t* uv = info.plane1 + size_t(y / 2) * info.pitch + (x & ~1u);
    const int U = uv[0], V = uv[1];
    // Pure red, 0xFF0000, wants Y 81, U 90 and V 240.
    const int wantY = Clip(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
    const int wantU = Clip(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
    const int wantV = Clip(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
    std::snprintf(text, sizeof text, "YUV %d,%d,%d where %d,%d,%d was wanted", Y, U, V, wantY, wantU, wantV);
    if (std::abs(Y - wantY) <= 3 && std::abs(U - wantU) <= 4 && std::abs(V - wantV) <= 4)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << "," << y << ") " << text;
  }
  const uint8_t* p = frame.At(x, y);
  // Any format other than NV12 and BGR4 is read as red first.
  const bool bgr = info.fourcc == VEXO_FOURCC_BGR4;
  const int R = bgr ? p[2] : p[0], G = p[1], B = bgr ? p[0] : p[2];
  std::snprintf(text, sizeof text, "RGB %02X%02X%02X where %06X was wanted", R, G, B, rgb);
  if (R == r && G == g && B == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << x << "," << y << ") " << text;
}

void StartClient(X11Client& client, const XvfbServer& server, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), lumeno::test::X11TestClientPath());
  std::string why;
  // A failed assertion leaves only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(client.Start(server.display(), arguments, true, &why)) << why;
}

VexoStatus WaitForWindow(vexo::SmartPtr<vexo::RtCapture>& capture, uint32_t pid, RenderTargetInfo* target) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    *target = RenderTargetInfo{};
    target->processId = pid;
    const VexoStatus status = capture.GetRenderTargetInfo(target);
    // Tested after the query, so at least one query is made, and a time-out returns
    // VEXO_STATUS_NOT_READY.
    if (status != VEXO_STATUS_NOT_READY || std::chrono::steady_clock::now() >= deadline) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool WarpPointer(const std::string& display, int x, int y) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool done = false;
  if (!xcb_connection_has_error(c)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The check waits for the server's answer, and null means no error.
    done = !xcb_request_check(c, xcb_warp_pointer_checked(c, XCB_NONE, screen->root, 0, 0, 0, 0, int16_t(x),
                                                          int16_t(y)));
  }
  // XCB wants even a failed connection disconnected.
  xcb_disconnect(c);
  return done;
}

}  // namespace softvexo_x11_test
