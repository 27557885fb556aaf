/*
 * Lists, inspects and controls top-level windows over one X connection. The public calls take m_
 * and then work through private helpers, which expect the lock to be held and must not take it
 * again, because std::mutex is not recursive. Most operations split on wm_present(): with a
 * manager they read its root properties and send it requests, without one they act on the windows
 * directly. Windows belong to other programs and can vanish between two calls, so requests on them
 * run under an ErrorTrap.
 */
#include "core/utf8.h"
#include "platform/x11/desktop_windows.h"

#include "platform/x11/x11_common.h"

#include <algorithm>

namespace velistra::platform::x11 {

X11Windows::X11Windows(DisplayPtr display) : d_(std::move(display)), root_(DefaultRootWindow(d_.get())) {}

bool X11Windows::wm_present() { return x11::wm_present(d_.get(), root_); }

// The answer holds only for the moment of the call, so callers still keep their own trap
// afterwards.
bool X11Windows::exists(Window w) {
  ErrorTrap trap(d_.get());
  XWindowAttributes a;
  const int st = XGetWindowAttributes(d_.get(), w, &a);
  return st != 0 && !trap.failed();
}

// With a manager this gives client windows ordered by the position of their frames. With layers
// {A, B, C}, a client framed by C gets rank 2 and comes before one framed by A with rank 0.
std::vector<Window> X11Windows::stacking_front_to_back() {
  Display* d = d_.get();
  ErrorTrap trap(d);
  // The server's own order of the root's children (bottom to top) is the
  // truth; managers disagree on the order of _NET_CLIENT_LIST_STACKING.
  const std::vector<Window> layers = children_of(d, root_);
  std::vector<Window> out;
  if (wm_present()) {
    auto list = get_property_longs(d, root_, atom(d, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    // The order of this fallback list matters little, since the ranks below decide.
    if (!list) list = get_property_longs(d, root_, atom(d, "_NET_CLIENT_LIST"), XA_WINDOW);
    if (list) {
      // Each client sits in a frame that is one of the root's children.
      std::vector<std::pair<long, Window>> ranked;
      for (unsigned long c : *list) {
        Window w = Window(c);
        // Climbs until w is a direct child of the root, the level that layers holds. The bound
        // ends the climb even if the tree changes under it.
        for (int depth = 0; depth < 32; ++depth) {
          Window r = 0, parent = 0, *children = nullptr;
          unsigned n = 0;
          if (!XQueryTree(d, w, &r, &parent, &children, &n)) break;
          // Xlib allocates the child list even though just the parent is wanted here.
          if (children) XFree(children);
          if (parent == root_ || parent == 0) break;
          w = parent;
        }
        auto it = std::find(layers.begin(), layers.end(), w);
        // Rank -1 puts a client whose frame is not among the layers at the back instead of
        // dropping it.
        ranked.emplace_back(it == layers.end() ? -1 : long(it - layers.begin()), Window(c));
      }
      // Highest rank first; stable, so clients sharing one frame keep the manager's order.
      std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first > b.first; });
      for (auto& [rank, w] : ranked) out.push_back(w);
      trap.failed();
      return out;
    }
  }
  // No manager: the root's children are the top-level windows.
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    XWindowAttributes a;
    // Override-redirect windows are menus, tooltips and the like, and InputOnly ones show nothing.
    // Unmapped windows stay in, so one we hid can still be listed and restored.
    if (!XGetWindowAttributes(d, *it, &a) || a.override_redirect || a.c_class == InputOnly) continue;
    out.push_back(*it);
  }
  trap.failed();
  return out;
}

std::string X11Windows::title(Window w) {
  Display* d = d_.get();
  ErrorTrap trap(d);
  if (auto t = get_property_bytes(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING")))
    return utf8_lossy(std::string(t->begin(), t->end()));
  XTextProperty tp{};
  std::string out;
  if (XGetWMName(d, w, &tp) && tp.value) {
    // XA_STRING means Latin-1; other encodings, such as compound text, need Xlib's converter.
    if (tp.encoding == XA_STRING) {
      out = latin1_to_utf8(std::string(reinterpret_cast<char*>(tp.value), tp.nitems));
    } else {
      char** list = nullptr;
      int count = 0;
      // A positive result counts characters that could not be converted and still yields a list;
      // negative values are errors.
      if (Xutf8TextPropertyToTextList(d, &tp, &list, &count) >= Success && list) {
        if (count > 0) out = utf8_lossy(list[0]);
        XFreeStringList(list);
      } else {
        out = utf8_lossy(std::string(reinterpret_cast<char*>(tp.value), tp.nitems));
      }
    }
    XFree(tp.value);
  }
  trap.failed();
  return out;
}

// WM_STATE settles the matter only when it says iconic; otherwise _NET_WM_STATE is asked as well.
bool X11Windows::iconic(Window w) {
  Display* d = d_.get();
  if (hidden_by_us_.count(w)) return true;
  const Atom wm_state = atom(d, "WM_STATE");
  if (auto st = get_property_longs(d, w, wm_state, wm_state); st && !st->empty())
    if ((*st)[0] == IconicState) return true;
  if (auto st = get_property_longs(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM)) {
    const Atom hidden = atom(d, "_NET_WM_STATE_HIDDEN");
    return std::find(st->begin(), st->end(), hidden) != st->end();
  }
  return false;
}

bool X11Windows::viewable_or_iconic(Window w) {
  ErrorTrap trap(d_.get());
  XWindowAttributes a;
  const bool got = XGetWindowAttributes(d_.get(), w, &a) != 0;
  const bool shown = got && a.map_state != IsUnmapped;
  const bool ic = iconic(w);
  // An X error overrides both answers: a destroyed window may still be in hidden_by_us_, and
  // iconic() would say true for it.
  if (trap.failed()) return false;
  return shown || ic;
}

std::vector<WindowInfo> X11Windows::list() {
  std::lock_guard lock(m_);
  std::vector<WindowInfo> out;
  for (Window w : stacking_front_to_back()) out.push_back({WindowId{w}, title(w), viewable_or_iconic(w)});
  return out;
}

std::optional<Window> X11Windows::foreground() {
  Display* d = d_.get();
  if (wm_present()) {
    auto act = get_property_longs(d, root_, atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
    // The property can briefly name a window that is already gone.
    if (act && !act->empty() && (*act)[0] != 0 && exists(Window((*act)[0]))) return Window((*act)[0]);
    return std::nullopt;
  }
  // No manager: the focus window, walked up to the root's child.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // None and PointerRoot are special values, not windows that could be queried.
  if (focus == None || focus == PointerRoot || focus == root_) return std::nullopt;
  ErrorTrap trap(d);
  Window w = focus;
  // Focus often sits on an inner window. For root > A > B with focus on B, the first pass moves w
  // to A, and the second sees the root as parent and stops.
  for (;;) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &n)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root_ || parent == 0) break;
    w = parent;
  }
  if (trap.failed()) return std::nullopt;
  return w;
}

std::optional<std::string> X11Windows::foreground_title() {
  std::lock_guard lock(m_);
  auto w = foreground();
  if (!w) return std::nullopt;
  return title(*w);
}

std::optional<PointI> X11Windows::foreground_origin() {
  std::lock_guard lock(m_);
  auto w = foreground();
  if (!w) return std::nullopt;
  Display* d = d_.get();
  ErrorTrap trap(d);
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d, *w, root_, 0, 0, &x, &y, &child) || trap.failed()) return std::nullopt;
  // The outer corner includes the manager's frame.
  if (auto ext = get_property_longs(d, *w, atom(d, "_NET_FRAME_EXTENTS"), XA_CARDINAL); ext && ext->size() == 4) {
    // The property's order is left, right, top, bottom. A client at (105, 130) with extents 5, 5,
    // 30, 5 gives (100, 100).
    x -= int((*ext)[0]);
    y -= int((*ext)[2]);
  }
  return PointI{x, y};
}

void X11Windows::send_wm_message(Window w, Atom type, long l0, long l1, long l2, long l3) {
  x11::send_wm_message(d_.get(), root_, w, type, l0, l1, l2, l3);
}

void X11Windows::set_maximized(Window w, bool on) {
  Display* d = d_.get();
  if (wm_present()) {
    // One state message can carry two properties, so both directions change together.
    send_wm_message(w, atom(d, "_NET_WM_STATE"), on ? kNetWmStateAdd : kNetWmStateRemove,
                    long(atom(d, "_NET_WM_STATE_MAXIMIZED_VERT")), long(atom(d, "_NET_WM_STATE_MAXIMIZED_HORZ")),
                    kSourcePager);
  } else if (on) {
    const int scr = DefaultScreen(d);
    XMoveResizeWindow(d, w, 0, 0, unsigned(DisplayWidth(d, scr)), unsigned(DisplayHeight(d, scr)));
  }
}

void X11Windows::activate(Window w) {
  Display* d = d_.get();
  if (wm_present()) {
    // Here the source comes first and the time second; _NET_CLOSE_WINDOW takes them the other way
    // round.
    send_wm_message(w, atom(d, "_NET_ACTIVE_WINDOW"), kSourcePager, CurrentTime, 0);
    XRaiseWindow(d, w);
  } else {
    XRaiseWindow(d, w);
    // The server refuses focus for a window that is not viewable, which is why show() maps the
    // window before calling activate().
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
  }
}

Status X11Windows::show(WindowId id, ShowCommand c) {
  std::lock_guard lock(m_);
  const Window w = Window(id.value);
  if (!exists(w)) return fail("ウィンドウが見つかりません");
  Display* d = d_.get();
  ErrorTrap trap(d);
  const bool wm = wm_present();
  switch (c) {
    case ShowCommand::Minimize:
      if (wm) {
        // Iconifying is a request to the manager, so without one it would have no effect.
        XIconifyWindow(d, w, DefaultScreen(d));
      } else {
        hidden_by_us_.insert(w);
        XUnmapWindow(d, w);
      }
      break;
    case ShowCommand::Maximize:
      hidden_by_us_.erase(w);
      XMapRaised(d, w);
      set_maximized(w, true);
      activate(w);
      break;
    // Each call undoes one state: a window minimised while maximised first comes back maximised,
    // and a second Restore takes that away.
    case ShowCommand::Restore:
      // Out of the minimised state if it is in it, else out of maximised.
      if (iconic(w)) {
        hidden_by_us_.erase(w);
        XMapRaised(d, w);
      } else {
        set_maximized(w, false);
      }
      activate(w);
      break;
  }
  trap.failed();
  return {};
}

Status X11Windows::bring_to_front(WindowId id) {
  std::lock_guard lock(m_);
  const Window w = Window(id.value);
  if (!exists(w)) return fail("ウィンドウが見つかりません");
  ErrorTrap trap(d_.get());
  activate(w);
  trap.failed();
  return {};
}

// Success means that the window was found, not that it closed: the program may ask its user first
// or ignore the request.
Status X11Windows::request_close(WindowId id) {
  std::lock_guard lock(m_);
  const Window w = Window(id.value);
  if (!exists(w)) return fail("ウィンドウが見つかりません");
  Display* d = d_.get();
  ErrorTrap trap(d);
  if (wm_present()) {
    send_wm_message(w, atom(d, "_NET_CLOSE_WINDOW"), CurrentTime, kSourcePager);
  } else {
    // Only a window that takes part in WM_DELETE_WINDOW is asked; nothing is killed.
    Atom* protocols = nullptr;
    int n = 0;
    const Atom del = atom(d, "WM_DELETE_WINDOW");
    bool supported = false;
    if (XGetWMProtocols(d, w, &protocols, &n) && protocols) {
      supported = std::find(protocols, protocols + n, del) != protocols + n;
      XFree(protocols);
    }
    if (supported) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = atom(d, "WM_PROTOCOLS");
      e.xclient.format = 32;
      e.xclient.data.l[0] = long(del);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, w, False, NoEventMask, &e);
    }
  }
  trap.failed();
  return {};
}

}  // namespace velistra::platform::x11
