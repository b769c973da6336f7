// The X server as a source of pictures: its RandR monitors, the root
// window's pixels, the windows of a process and the cursor. One sibling per
// system: x11_screen_posix.cpp speaks to the server through xcb (MIT-SHM for
// the copies, Composite for a window's own pixels, XFixes for the cursor,
// X-Resource for the PIDs of clients that set no _NET_WM_PID);
// x11_screen_win32.cpp has no X server to open.
//
// Pictures come as BGRA with alpha 255 (the server's 24-bit TrueColor in
// 32-bit pixels). An X11Screen is one connection; its calls may come from
// several threads (they take turns).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "video/picture.h"

namespace softvexo {

struct X11Monitor {
  uint32_t id = 0;  // the monitor's name atom on its server; the root window for a server without monitors
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool primary = false;
  std::string name;
};

struct X11Window {
  uint32_t id = 0;  // 0: none
  uint32_t width = 0;
  uint32_t height = 0;
};

class X11Screen {
 public:
  // A connection to the server that DISPLAY names; null when DISPLAY is
  // unset or empty, the server does not answer, or its screen has no 32-bit
  // pixels. Always null on Windows.
  static std::unique_ptr<X11Screen> Open();
  ~X11Screen();
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;

  // The monitors: the primary first, then the others in RandR's order. A
  // server without RandR monitors has one, its whole screen.
  std::vector<X11Monitor> Monitors();

  // The area of the root window (width x height at x, y) into `out`.
  // False when the server refused (an area off the screen, a lost server).
  bool ReadRoot(int32_t x, int32_t y, uint32_t width, uint32_t height, Picture* out);

  // The largest mapped top-level window of process `pid`: its
  // _NET_WM_PID, or for a window without one the PID that the X-Resource
  // extension knows of its client. Top-level: a child of the root, or a
  // child of one (a window manager's frame). Id 0 when it has none.
  X11Window FindWindow(uint32_t pid);

  // Starts keeping `window`'s own pixels, ahead of the first ReadWindow:
  // what covering windows hid of it shows once its client painted it
  // again, which the server asks it to do now.
  void Prepare(uint32_t window);

  // `window`'s own pixels at its current size into `out`: Composite
  // redirects it and names its pixmap, so windows covering it do not show
  // (without Composite: what the screen shows there). False when the
  // window is gone or not mapped.
  bool ReadWindow(uint32_t window, Picture* out);

  // Where `window`'s top-left corner lies on the root window.
  bool WindowOrigin(uint32_t window, int32_t* x, int32_t* y);

  // Blends the cursor (XFixes' image, premultiplied ARGB) into `picture`,
  // whose top-left pixel is (originX, originY) on the root window. Nothing
  // when the server has no XFixes.
  void BlendCursor(Picture& picture, int32_t originX, int32_t originY);

  struct Connection;

 private:
  explicit X11Screen(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace softvexo
