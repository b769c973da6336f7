// Windows: no X server. Open finds none, so captures stay synthetic (and
// video=x11 answers that there is none); the rest is never reached.
#include "video/x11_screen.h"

namespace softvexo {

struct X11Screen::Connection {};

X11Screen::X11Screen(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
X11Screen::~X11Screen() = default;

std::unique_ptr<X11Screen> X11Screen::Open() { return nullptr; }
std::vector<X11Monitor> X11Screen::Monitors() { return {}; }
bool X11Screen::ReadRoot(int32_t, int32_t, uint32_t, uint32_t, Picture*) { return false; }
X11Window X11Screen::FindWindow(uint32_t) { return {}; }
void X11Screen::Prepare(uint32_t) {}
bool X11Screen::ReadWindow(uint32_t, Picture*) { return false; }
bool X11Screen::WindowOrigin(uint32_t, int32_t*, int32_t*) { return false; }
void X11Screen::BlendCursor(Picture&, int32_t, int32_t) {}

}  // namespace softvexo
