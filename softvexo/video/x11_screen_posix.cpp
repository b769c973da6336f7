// The X server through xcb. Copies go through one MIT-SHM segment per
// connection, grown to the largest picture asked for (xcb_get_image when the
// server has no MIT-SHM or cannot attach it, as a remote server cannot).
#include "video/x11_screen.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace softvexo {
namespace {

// A reply that frees itself.
template <class T>
struct Reply {
  T* p = nullptr;
  explicit Reply(T* reply) : p(reply) {}
  // xcb hands replies over as malloc'd blocks, and a failed request gives null, which free
  // accepts.
  ~Reply() { std::free(p); }
  // A copy would free the same block twice.
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// The extension data belongs to xcb, which caches it for the connection, so it is not wrapped in a
// Reply and must not be freed.
bool Present(xcb_connection_t* c, xcb_extension_t* extension) {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
  return data && data->present;
}

// 32 bits per pixel at `depth` (the ZPixmap format the copies assume).
bool ThirtyTwoBitPixels(const xcb_setup_t* setup, uint8_t depth) {
  // Depth and storage size are separate things: depth 24 may be stored in 32 bits, which passes,
  // or packed into 24, which does not. A depth that the server doesn't list fails too.
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
  return false;
}

// BGRX rows (`stride` bytes apart) into a BGRA picture with alpha 255.
void CopyOpaque(const uint8_t* from, size_t stride, uint32_t width, uint32_t height, Picture* out) {
  out->Resize(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = from + y * stride;
    uint8_t* dst = out->Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      // The top byte carries no colour, so it is forced to opaque: 0x00102030 becomes 0xFF102030.
      // Going through memcpy makes no demand on the alignment of either buffer.
      uint32_t pixel;
      std::memcpy(&pixel, src + size_t(x) * 4, 4);
      pixel |= 0xFF000000u;
      std::memcpy(dst + size_t(x) * 4, &pixel, 4);
    }
  }
}

}  // namespace

// The state behind one X11Screen. Open fills it before any other thread can see it; after that,
// the public methods of X11Screen take `lock` and then call the helpers here. The helpers don't
// lock, so they rely on their caller holding it, and they must not call back into X11Screen,
// because the mutex is not recursive.
struct X11Screen::Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  uint32_t screenWidth = 0;
  uint32_t screenHeight = 0;
  // Not fixed by Open alone: EnsureSegment clears it for good when a segment cannot be made or
  // attached.
  bool shm = false;
  bool composite = false;
  bool randr = false;
  bool xfixes = false;
  bool res = false;
  xcb_atom_t wmPid = XCB_ATOM_NONE;

  std::mutex lock;  // the state below, and turns at the server

  // The shared memory segment.
  xcb_shm_seg_t segment = 0;
  uint8_t* memory = nullptr;
  size_t memorySize = 0;

  // The window that Composite redirects for us, and its named pixmap.
  xcb_window_t redirected = 0;
  // An id of our own for the window's current pixmap. The size and border below are those it was
  // named at, which is how ReadWindow notices that it has gone stale.
  xcb_pixmap_t pixmap = 0;
  uint32_t pixmapWidth = 0;
  uint32_t pixmapHeight = 0;
  uint16_t pixmapBorder = 0;

  // Both clean-ups send requests, so the disconnect has to come last. On a connection that never
  // opened properly they find only zeros and send nothing.
  ~Connection() {
    ForgetWindow();
    DropSegment();
    if (c) xcb_disconnect(c);
  }

  // Leaves all three fields empty, so it may be called again or when there is no segment. The
  // server's mapping and ours are separate, and each has to be let go.
  void DropSegment() {
    if (segment) xcb_shm_detach(c, segment);
    if (memory) shmdt(memory);
    segment = 0;
    memory = nullptr;
    memorySize = 0;
  }

  // The window may have been destroyed already, in which case these requests fail; Sync collects
  // those errors. With nothing held there is no round trip, which keeps the first Redirect and the
  // destructor of an unused connection cheap.
  void ForgetWindow() {
    if (pixmap) xcb_free_pixmap(c, pixmap);
    if (redirected) xcb_composite_unredirect_window(c, redirected, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    if (pixmap || redirected) Sync();
    pixmap = 0;
    redirected = 0;
  }

  // A round trip; then the events and the errors of requests whose
  // failure does not matter (a window that was destroyed meanwhile) are
  // dropped: nothing here reads events.
  void Sync() {
    // Requests are handled in order, so once this reply is here the errors of earlier ones are
    // queued for the loop below.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
  }

  // A segment of at least `bytes`; false when the server cannot attach one
  // (the copies then go through replies).
  bool EnsureSegment(size_t bytes) {
    if (!shm) return false;
    // The segment only grows: after a 1920 x 1080 picture (8294400 bytes), a 1280 x 720 one
    // (3686400 bytes) uses the same memory.
    if (memory && memorySize >= bytes) return true;
    // The old segment goes before the new one is made, so the two never take up memory together.
    DropSegment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    // The assignment is intended: one failure turns MIT-SHM off for the rest of the connection, so
    // later copies don't repeat the attempt.
    if (id < 0) return shm = false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return shm = false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    // The check waits for the server's answer, so the attach is settled before the segment is
    // marked for removal.
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 0));
    // Once the server holds it, the segment goes when both let go.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      shmdt(address);
      return shm = false;
    }
    // Recorded only after the attach succeeded; the failing paths above leave the empty state that
    // DropSegment set.
    segment = seg;
    memory = static_cast<uint8_t*>(address);
    memorySize = bytes;
    return true;
  }

  // width x height of `drawable` at (x, y) into `out`.
  bool Read(xcb_drawable_t drawable, int32_t x, int32_t y, uint32_t width, uint32_t height, Picture* out) {
    // The protocol carries sizes in 16 bits, so larger ones would be cut off by the casts below.
    // The limit also keeps the byte count within 32 bits: 32767 x 32767 x 4 is 4294705156.
    if (width == 0 || height == 0 || width > 32767 || height > 32767) return false;
    const size_t bytes = size_t(width) * height * 4;
    if (EnsureSegment(bytes)) {
      Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
          c,
          xcb_shm_get_image(c, drawable, int16_t(x), int16_t(y), uint16_t(width), uint16_t(height), ~0u,
                            XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
          nullptr));
      // The reply is the sign that the server has finished writing to the segment, so `memory` may
      // be read only after it. A failure here concerns the drawable, the area or the connection,
      // so MIT-SHM stays on and the slower path isn't tried.
      if (!reply) return false;
      // Copied out while the caller still holds the lock, since the next Read overwrites the
      // segment.
      CopyOpaque(memory, size_t(width) * 4, width, height, out);
      return true;
    }
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x), int16_t(y), uint16_t(width),
                      uint16_t(height), ~0u),
        nullptr));
    // Rows of 32-bit pixels need no padding, so width x height x 4 bytes is what the copy will
    // read; a shorter reply is refused.
    if (!reply || size_t(xcb_get_image_data_length(reply.p)) < bytes) return false;
    CopyOpaque(xcb_get_image_data(reply.p), size_t(width) * 4, width, height, out);
    return true;
  }

  // The PID of the client that owns `window`: _NET_WM_PID, else X-Resource.
  uint32_t PidOf(xcb_window_t window) {
    if (wmPid != XCB_ATOM_NONE) {
      Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
          c, xcb_get_property(c, 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
      // A window without the property still gets a reply, with format 0 and no value. That fails
      // this test and falls through to X-Resource.
      if (property && property->format == 32 && xcb_get_property_value_length(property.p) >= 4) {
        uint32_t pid;
        std::memcpy(&pid, xcb_get_property_value(property.p), 4);
        return pid;
      }
    }
    if (!res) return 0;
    // Any resource id identifies the client that made it, so the window's own id is enough to ask
    // about its owner.
    xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> ids(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &wanted), nullptr));
    if (!ids) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.p); it.rem; xcb_res_client_id_value_next(&it)) {
      // A value starts with the id it answers (its first member).
      const auto* answered = reinterpret_cast<const xcb_res_client_id_spec_t*>(it.data);
      if ((answered->mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
          xcb_res_client_id_value_value_length(it.data) >= 1)
        return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
  }

  // Gives `window` a pixmap of its own. What covering windows hid of it
  // is not in that pixmap yet: its client is told that the whole window
  // is exposed, so that it paints it all again.
  bool Redirect(xcb_window_t window) {
    // One window is redirected at a time, and asking for it again costs nothing. Asking for
    // another gives up the first, so callers that alternate between two windows on one connection
    // cause a new redirect and a full repaint each time.
    if (redirected == window) return true;
    ForgetWindow();
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    if (error) {
      std::free(error);
      return false;
    }
    // Set only once the server has agreed, so ForgetWindow never undoes a redirect that was
    // refused.
    redirected = window;
    // An Expose of the whole window (sent, so nothing is cleared meanwhile).
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (geometry) {
      xcb_expose_event_t expose{};
      expose.response_type = XCB_EXPOSE;
      expose.window = window;
      expose.width = geometry->width;
      expose.height = geometry->height;
      // xcb_send_event reads 32 bytes whatever the event's type, and the expose struct is shorter,
      // so it is copied into a zeroed buffer of full size.
      char event[32] = {};
      static_assert(sizeof expose <= sizeof event);
      std::memcpy(event, &expose, sizeof expose);
      xcb_send_event(c, 0, window, XCB_EVENT_MASK_EXPOSURE, event);
      // No reply is awaited here, so without the flush the event could sit in xcb's output buffer,
      // notably after Prepare, which sends nothing more.
      xcb_flush(c);
    }
    return true;
  }

  // The children come in stacking order, bottom first. A window that has gone meanwhile gives an
  // empty list, so FindWindow simply moves on.
  std::vector<xcb_window_t> Children(xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.p));
  }

  // Viewable means that the window and all its ancestors are mapped. Input-only windows can be
  // mapped as well but have no pixels, so the class is checked too.
  bool Viewable(xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
           attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
  }
};

// The constructor and destructor are defined here because unique_ptr needs the complete Connection
// to delete it; the header only declares that type.
X11Screen::X11Screen(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
X11Screen::~X11Screen() = default;

std::unique_ptr<X11Screen> X11Screen::Open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  auto connection = std::make_unique<Connection>();
  int screenNumber = 0;
  connection->c = xcb_connect(name, &screenNumber);
  xcb_connection_t* c = connection->c;
  // xcb_connect returns an object even when it fails, and that object still has to be
  // disconnected. Connection already owns it, so each early return from here on cleans up through
  // its destructor.
  if (xcb_connection_has_error(c)) return nullptr;
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto screens = xcb_setup_roots_iterator(setup);
  // DISPLAY may name a screen, as ":0.1" does: screenNumber is then 1 and the loop steps once. A
  // number past the last screen leaves nothing to use.
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return nullptr;
  const xcb_screen_t* screen = screens.data;
  // CopyOpaque steps four bytes per pixel, so a root stored any other way is refused here rather
  // than misread later.
  if (!ThirtyTwoBitPixels(setup, screen->root_depth)) return nullptr;
  connection->root = screen->root;
  connection->screenWidth = screen->width_in_pixels;
  connection->screenHeight = screen->height_in_pixels;

  // Each extension answers its version query before its first request.
  if (Present(c, &xcb_shm_id)) {
    Reply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    connection->shm = bool(v);
  }
  if (Present(c, &xcb_composite_id)) {
    Reply<xcb_composite_query_version_reply_t> v(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    // Version 0.2 is the first with the request that names a window's pixmap, which ReadWindow
    // depends on.
    connection->composite = v && (v->major_version > 0 || v->minor_version >= 2);
  }
  if (Present(c, &xcb_randr_id)) {
    Reply<xcb_randr_query_version_reply_t> v(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    connection->randr = v && (v->major_version > 1 || v->minor_version >= 5);
  }
  if (Present(c, &xcb_xfixes_id)) {
    Reply<xcb_xfixes_query_version_reply_t> v(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    connection->xfixes = v && v->major_version >= 1;
  }
  if (Present(c, &xcb_res_id)) {
    Reply<xcb_res_query_version_reply_t> v(xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
    connection->res = v && (v->server_major > 1 || v->server_minor >= 2);
  }
  // Asked with only_if_exists, so the server doesn't create the atom. If it is unknown, wmPid
  // stays None and PidOf goes straight to X-Resource.
  Reply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen("_NET_WM_PID")), "_NET_WM_PID"), nullptr));
  if (atom) connection->wmPid = atom->atom;
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<X11Screen>(new X11Screen(std::move(connection)));
}

std::vector<X11Monitor> X11Screen::Monitors() {
  Connection& x = *connection_;
  std::lock_guard<std::mutex> guard(x.lock);
  std::vector<X11Monitor> monitors;
  if (x.randr) {
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(x.c, xcb_randr_get_monitors(x.c, x.root, 1), nullptr));
    if (reply) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.p); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        if (info.width == 0 || info.height == 0) continue;
        X11Monitor m;
        m.id = info.name;
        m.x = info.x;
        m.y = info.y;
        m.width = info.width;
        m.height = info.height;
        m.primary = info.primary != 0;
        // One more round trip per monitor. If it fails the monitor is still listed, with an empty
        // name.
        Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(x.c, xcb_get_atom_name(x.c, info.name), nullptr));
        if (name) m.name.assign(xcb_get_atom_name_name(name.p), size_t(xcb_get_atom_name_name_length(name.p)));
        monitors.push_back(std::move(m));
      }
    }
  }
  // Reached without RandR 1.5, but also when the request failed or every monitor had an empty
  // side, so the caller gets at least one entry.
  if (monitors.empty()) {
    X11Monitor whole;
    whole.id = x.root;
    whole.width = x.screenWidth;
    whole.height = x.screenHeight;
    whole.primary = true;
    whole.name = "screen";
    monitors.push_back(whole);
  }
  // The primary first; the others keep their order.
  std::stable_partition(monitors.begin(), monitors.end(), [](const X11Monitor& m) { return m.primary; });
  // Should several monitors claim to be primary, only the first keeps the mark.
  for (size_t i = 1; i < monitors.size(); ++i) monitors[i].primary = false;
  return monitors;
}

bool X11Screen::ReadRoot(int32_t x0, int32_t y0, uint32_t width, uint32_t height, Picture* out) {
  Connection& x = *connection_;
  std::lock_guard<std::mutex> guard(x.lock);
  return x.Read(x.root, x0, y0, width, height, out);
}

X11Window X11Screen::FindWindow(uint32_t pid) {
  Connection& x = *connection_;
  std::lock_guard<std::mutex> guard(x.lock);
  X11Window best;
  // PidOf answers 0 for an owner it cannot determine, so looking for 0 would match just such
  // windows.
  if (pid == 0) return best;
  std::vector<xcb_window_t> candidates;
  // Two levels are enough for a client's window inside a window manager's frame. The frame usually
  // belongs to the window manager, so the PID test below picks the child.
  for (xcb_window_t top : x.Children(x.root)) {
    candidates.push_back(top);
    for (xcb_window_t child : x.Children(top)) candidates.push_back(child);
  }
  for (xcb_window_t window : candidates) {
    if (!x.Viewable(window) || x.PidOf(window) != pid) continue;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr));
    if (!geometry) continue;
    // Strictly larger, so among equal areas the first candidate wins. With `best` starting at 0 x
    // 0, any window that has pixels beats it. The products are 64-bit because 65535 x 65535
    // doesn't fit in a signed int.
    if (uint64_t(geometry->width) * geometry->height > uint64_t(best.width) * best.height) {
      best.id = window;
      best.width = geometry->width;
      best.height = geometry->height;
    }
  }
  return best;
}

bool X11Screen::ReadWindow(uint32_t window, Picture* out) {
  Connection& x = *connection_;
  std::lock_guard<std::mutex> guard(x.lock);
  // Both questions in one round trip.
  const auto attributesAsked = xcb_get_window_attributes(x.c, window);
  const auto geometryAsked = xcb_get_geometry(x.c, window);
  // Both requests are already on their way, so waiting for the first reply doesn't delay the
  // second.
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(x.c, attributesAsked, nullptr));
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x.c, geometryAsked, nullptr));
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry) return false;
  const uint32_t width = geometry->width, height = geometry->height;
  if (!x.composite) return x.Read(window, 0, 0, width, height, out);

  // Does nothing when Prepare has already redirected this window.
  if (!x.Redirect(window)) return false;
  // A window's pixmap is replaced when it changes size: name the new one.
  if (!x.pixmap || x.pixmapWidth != width || x.pixmapHeight != height || x.pixmapBorder != geometry->border_width) {
    // Only our id for the old pixmap is released; the new id below takes over whatever storage the
    // window has now.
    if (x.pixmap) xcb_free_pixmap(x.c, x.pixmap);
    x.pixmap = xcb_generate_id(x.c);
    xcb_generic_error_t* error =
        xcb_request_check(x.c, xcb_composite_name_window_pixmap_checked(x.c, window, x.pixmap));
    if (error) {
      std::free(error);
      // Cleared so that nothing later frees an id that names nothing, and so that the next call
      // tries to name the pixmap again.
      x.pixmap = 0;
      return false;
    }
    x.pixmapWidth = width;
    x.pixmapHeight = height;
    x.pixmapBorder = geometry->border_width;
  }
  // The pixmap holds the border too.
  return x.Read(x.pixmap, x.pixmapBorder, x.pixmapBorder, width, height, out);
}

// Without Composite there is nothing to set up. A failed redirect isn't reported here; ReadWindow
// tries again and returns false if it fails once more.
void X11Screen::Prepare(uint32_t window) {
  Connection& x = *connection_;
  std::lock_guard<std::mutex> guard(x.lock);
  if (x.composite) x.Redirect(window);
}

bool X11Screen::WindowOrigin(uint32_t window, int32_t* originX, int32_t* originY) {
  Connection& x = *connection_;
  std::lock_guard<std::mutex> guard(x.lock);
  Reply<xcb_translate_coordinates_reply_t> reply(
      xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, window, x.root, 0, 0), nullptr));
  // On failure the outputs are left untouched, so the caller must check the result before using
  // them.
  if (!reply) return false;
  *originX = reply->dst_x;
  *originY = reply->dst_y;
  return true;
}

void X11Screen::BlendCursor(Picture& picture, int32_t originX, int32_t originY) {
  Connection& x = *connection_;
  std::lock_guard<std::mutex> guard(x.lock);
  if (!x.xfixes) return;
  Reply<xcb_xfixes_get_cursor_image_reply_t> cursor(
      xcb_xfixes_get_cursor_image_reply(x.c, xcb_xfixes_get_cursor_image(x.c), nullptr));
  if (!cursor) return;
  const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor.p);
  if (xcb_xfixes_get_cursor_image_cursor_image_length(cursor.p) < int(cursor->width) * int(cursor->height)) return;
  // The hotspot is the pixel that sits at the pointer's position. With the pointer at x 100, a
  // hotspot at 4 and a picture starting at 90, the image begins at column 6. Either value may be
  // negative or past the edge, so rows and columns are clipped one by one below.
  const int left = cursor->x - cursor->xhot - originX, top = cursor->y - cursor->yhot - originY;
  for (int cy = 0; cy < cursor->height; ++cy) {
    const int y = top + cy;
    if (y < 0 || y >= int(picture.height)) continue;
    uint8_t* row = picture.Row(uint32_t(y));
    for (int cx = 0; cx < cursor->width; ++cx) {
      const int px = left + cx;
      if (px < 0 || px >= int(picture.width)) continue;
      const uint32_t argb = image[size_t(cy) * cursor->width + size_t(cx)];
      const uint32_t alpha = argb >> 24;
      // A fully transparent premultiplied pixel has no colour to add, so the picture stays as it
      // is.
      if (alpha == 0) continue;
      uint8_t* p = row + size_t(px) * 4;
      // Premultiplied: the cursor's colour plus what it lets through.
      for (int channel = 0; channel < 3; ++channel) {
        // Shifts of 0, 8 and 16 give blue, green and red, the byte order of the picture. The
        // fourth byte is left alone, so the picture stays opaque.
        const uint32_t source = (argb >> (8 * channel)) & 0xFF;
        // Adding 127 rounds to nearest. A source of 128 at alpha 128 over 200 gives 128 + (200 x
        // 127 + 127) / 255 = 228. The cap keeps a colour brighter than its alpha allows from
        // wrapping around.
        p[channel] = uint8_t(std::min<uint32_t>(255, source + (p[channel] * (255 - alpha) + 127) / 255));
      }
    }
  }
}

}  // namespace softvexo
