/*
 * Opens X connections and wraps the Xlib calls that need care: error trapping, property reads,
 * window queries and messages to the window manager. The process-wide error handler installed by
 * open_display only records a code per thread, and ErrorTrap clears, reads and restores that code
 * around a group of requests. A trap therefore works only on the thread that made it, and traps
 * must nest.
 */
#include "platform/x11/x11_common.h"

#include <mutex>

namespace velistra::platform::x11 {

namespace {

thread_local int trapped_error = 0;
thread_local int trap_depth = 0;

// The latest error overwrites an earlier one. A code of 0 is stored as 1, because zero means that
// no error came.
int on_x_error(Display*, XErrorEvent* e) {
  // Windows vanish between two calls; such errors are the callers' to check
  // through ErrorTrap, never a reason to end the process.
  trapped_error = e->error_code ? e->error_code : 1;
  return 0;
}

}  // namespace

Result<DisplayPtr> open_display(const std::string& name) {
  static std::once_flag once;
  // XInitThreads has to precede other Xlib calls, so this runs before the first connection is
  // opened.
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(on_x_error);
  });
  Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!d) {
    const char* env = name.empty() ? std::getenv("DISPLAY") : name.c_str();
    return fail(std::string("X ディスプレイに接続できません: ") + (env ? env : "(DISPLAY 未設定)"));
  }
  return DisplayPtr(d);
}

// Requests are buffered and their errors come late. Syncing before the reset keeps errors of
// earlier requests from being blamed on the trapped ones.
ErrorTrap::ErrorTrap(Display* d) : d_(d), saved_(trapped_error) {
  XSync(d_, False);
  trapped_error = 0;
  ++trap_depth;
}
ErrorTrap::~ErrorTrap() {
  --trap_depth;
  trapped_error = saved_;
}
bool ErrorTrap::failed() {
  XSync(d_, False);
  return trapped_error != 0;
}
// Does not sync, so it is up to date only after failed().
int ErrorTrap::code() const { return trapped_error; }

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

namespace {
// Reads in pieces of up to 1 << 20 units of 4 bytes, that is 4 MiB, until the server reports
// nothing left. A property that exists but is empty gives an empty vector, not nullopt, so callers
// check for both.
template <class T>
std::optional<std::vector<T>> get_property(Display* d, Window w, Atom prop, Atom type, int want_format) {
  std::vector<T> out;
  long offset = 0;
  for (;;) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, prop, offset, 1 << 20, False, type, &actual, &format, &n, &after, &data) != Success) {
      return std::nullopt;
    }
    if (actual == None || format != want_format) {
      if (data) XFree(data);
      return std::nullopt;
    }
    if constexpr (sizeof(T) == 1) {
      out.insert(out.end(), data, data + n);
      // Offsets count 4-byte units: 4,194,304 bytes read move it on by 1,048,576.
      offset += long(n / 4);
    } else {
      auto* p = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items as longs
      out.insert(out.end(), p, p + n);
      offset += long(n);
    }
    XFree(data);
    if (after == 0) break;
    if constexpr (sizeof(T) == 1) {
      // 8-bit data continues at a 4-byte offset; fetch the rest at once.
      if (n % 4 != 0) break;
    }
  }
  return out;
}
}  // namespace

std::optional<std::vector<unsigned char>> get_property_bytes(Display* d, Window w, Atom prop, Atom type) {
  return get_property<unsigned char>(d, w, prop, type, 8);
}
std::optional<std::vector<unsigned long>> get_property_longs(Display* d, Window w, Atom prop, Atom type) {
  return get_property<unsigned long>(d, w, prop, type, 32);
}

std::vector<Window> children_of(Display* d, Window w) {
  std::vector<Window> out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n) && children) {
    out.assign(children, children + n);
    XFree(children);
  }
  return out;
}

bool wm_present(Display* d, Window root) {
  auto check = get_property_longs(d, root, atom(d, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
  if (!check || check->empty()) return false;
  // The window named by the root may be gone already, and asking it then raises an error that must
  // be caught here.
  ErrorTrap trap(d);
  auto self = get_property_longs(d, Window((*check)[0]), atom(d, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
  if (trap.failed()) return false;
  return self && !self->empty() && (*self)[0] == (*check)[0];
}

// The fifth data item stays 0 from the initialiser. The event is only queued; it leaves with the
// next flush, sync or round trip on this connection.
void send_wm_message(Display* d, Window root, Window w, Atom type, long l0, long l1, long l2, long l3) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += char(c);
    } else {
      // Two bytes cover the upper half: 0xE9 becomes 0xC3 0xA9.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace velistra::platform::x11
