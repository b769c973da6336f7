// What the X11 capture tests share: an Xvfb of the test's own with DISPLAY
// pointing at it (set in this process only, before softvexo's objects are
// made: each reads the environment when it is made), the test client's
// colours as a captured frame holds them, and softvexo's objects through
// its library as tests/softvexo opens it.
#pragma once

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <string>
#include <vector>

#include "fixtures/x11_server.h"
#include "fixtures/x11_test_colours.h"
#include "softvexo/softvexo_fixture.h"
#include "video/display.h"

namespace softvexo_x11_test {

using lumeno::test::X11Client;
using lumeno::test::XvfbServer;

inline void SetDisplay(const char* display) { lumeno::platform::SetEnvironment("DISPLAY", display); }

// Whether pixel (x, y) of a locked BGR4, RGB4 or NV12 frame shows the
// colour 0xRRGGBB: exactly for BGR4 and RGB4, within the BT.601 round trip
// (limited range) for NV12. On failure, the message names what it shows.
::testing::AssertionResult ShowsColour(const softvexo_test::LockedFrame& frame, uint32_t x, uint32_t y,
                                       uint32_t rgb);

// Starts the test client with `arguments` on `server` and waits until it
// painted its first frame.
void StartClient(X11Client& client, const XvfbServer& server, std::vector<std::string> arguments);

// Waits (at most 20 s) until softvexo finds a window of process `pid` on
// the display of the environment: GetRenderTargetInfo answers anything
// but VEXO_STATUS_NOT_READY. Returns that status; `capture` is bound to
// the process when it is VEXO_STATUS_OK.
VexoStatus WaitForWindow(vexo::SmartPtr<vexo::RtCapture>& capture, uint32_t pid, RenderTargetInfo* target);

// Moves the pointer of `display` to (x, y) of its root window.
bool WarpPointer(const std::string& display, int x, int y);

}  // namespace softvexo_x11_test
