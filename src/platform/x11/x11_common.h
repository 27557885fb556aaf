#pragma once
// Small Xlib helpers shared by the backend's parts. Each part opens its own
// connection and guards it with its own lock, so no part waits on another.
// Every X header the backend uses comes in here, before Xlib's Status macro
// is dropped (ours is velistra::Status); include this before any X header.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#undef Status

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace velistra::platform::x11 {

struct DisplayCloser {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection (the DISPLAY variable when name is empty); makes Xlib
// thread-safe and installs the error handler first.
Result<DisplayPtr> open_display(const std::string& name);

// Catches protocol errors of the calling thread between construction and
// `failed()` (which syncs first), instead of Xlib's default of exiting.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* d);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool failed();  // XSync, then whether an error arrived
  int code() const;

 private:
  Display* d_;
  int saved_;
};

Atom atom(Display* d, const char* name);

// A window property as bytes (format 8) or longs (format 32); nullopt when
// absent or of another type (AnyPropertyType accepts any type).
std::optional<std::vector<unsigned char>> get_property_bytes(Display* d, Window w, Atom prop, Atom type);
std::optional<std::vector<unsigned long>> get_property_longs(Display* d, Window w, Atom prop, Atom type);

// A window's children, bottom to top; none when it cannot be asked.
std::vector<Window> children_of(Display* d, Window w);

// EWMH: _NET_WM_STATE's actions, and the source of a request made on the user's behalf.
inline constexpr long kNetWmStateRemove = 0, kNetWmStateAdd = 1;
inline constexpr long kSourcePager = 2;

// Whether an EWMH window manager runs: its check window names itself (a
// stale one, left by a manager that has quit, does not).
bool wm_present(Display* d, Window root);
// A client message about `w` to the window manager, through the root.
void send_wm_message(Display* d, Window root, Window w, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0);

std::string latin1_to_utf8(std::string_view bytes);

}  // namespace velistra::platform::x11
