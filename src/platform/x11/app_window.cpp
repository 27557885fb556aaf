/*
 * Finds another program's window by its WM_CLASS and asks for a size and a layer, and reports the
 * class of the window that has the keyboard. Each public call opens its own display connection, so
 * the two share no state. Arranging polls until a viewable match appears and then sends its
 * requests; the active-window query looks once and climbs from the window towards the root until
 * it meets a class. Foreign windows can vanish at any moment, so the work on them runs under an
 * ErrorTrap that is checked before the result counts.
 */
#include "platform/x11/x11_common.h"
#include "platform/x11/app_window.h"

#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace velistra::platform::x11 {

namespace {

// The class must be equal and the instance name need only end in the suffix; an empty suffix
// accepts any name. A window that is not viewable yet does not match, so the caller's polling goes
// on until it is mapped.
bool matches(Display* d, Window w, const AppWindowWish& wish) {
  XClassHint hint{};
  if (!XGetClassHint(d, w, &hint)) return false;
  const std::string_view name = hint.res_name ? hint.res_name : "";
  const std::string_view cls = hint.res_class ? hint.res_class : "";
  const bool ok = cls == wish.res_class && name.ends_with(wish.instance_suffix);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  if (!ok) return false;
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// The managed clients, or the root's children when no manager lists them.
std::vector<Window> top_levels(Display* d, Window root) {
  if (auto list = get_property_longs(d, root, atom(d, "_NET_CLIENT_LIST"), XA_WINDOW))
    return {list->begin(), list->end()};
  return children_of(d, root);
}

std::optional<Window> find(Display* d, Window root, const AppWindowWish& wish) {
  ErrorTrap trap(d);
  std::optional<Window> found;
  for (Window w : top_levels(d, root))
    if (matches(d, w, wish)) {
      found = w;
      break;
    }
  // A window that went away while it was looked at is not found.
  if (trap.failed()) return std::nullopt;
  return found;
}

// The window itself or its nearest ancestor that carries a WM_CLASS.
bool class_of(Display* d, Window w, ActiveWindowClass& out) {
  const Window root = DefaultRootWindow(d);
  // The focus may sit in an inner window without a class, hence the climb through the parents. It
  // stops at the root, whose class would say nothing about the program, and after 32 levels at
  // most.
  for (int depth = 0; w != None && w != root && depth < 32; ++depth) {
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
      out.res_name = hint.res_name ? hint.res_name : "";
      out.res_class = hint.res_class ? hint.res_class : "";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      return true;
    }
    Window parent_root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &parent_root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    w = parent;
  }
  return false;
}

}  // namespace

ActiveWindowClass active_window_class() {
  ActiveWindowClass out;
  auto opened = open_display("");
  if (!opened) return out;
  Display* d = opened->get();
  const Window root = DefaultRootWindow(d);
  ErrorTrap trap(d);
  Window w = None;
  if (wm_present(d, root))
    if (auto active = get_property_longs(d, root, atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW); active && !active->empty())
      w = Window(active->front());
  // Without an active window from a manager, the server's focus decides. PointerRoot is a mode in
  // which the focus follows the pointer, not a window, so it counts as none.
  if (w == None) {
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    if (w == PointerRoot) w = None;
  }
  if (w == None) return out;
  // A window without a class is still a window that is not ours.
  out.known = true;
  if (!class_of(d, w, out) || trap.failed()) {
    // An error may have left the names half filled; they are emptied together while known stays
    // true.
    out.res_class.clear();
    out.res_name.clear();
  }
  return out;
}

Status arrange_app_window(const AppWindowWish& wish, std::chrono::milliseconds wait, std::stop_token stop) {
  auto opened = open_display("");
  if (!opened) return std::unexpected(opened.error());
  Display* d = opened->get();
  const Window root = DefaultRootWindow(d);
  const auto until = std::chrono::steady_clock::now() + wait;
  std::optional<Window> w;
  // Looks before testing the deadline, so a wait of zero still gets one search. With 250 ms the
  // searches fall at about 0, 100, 200 and 300 ms, and the last one ends in the failure.
  while (!(w = find(d, root, wish))) {
    if (stop.stop_requested() || std::chrono::steady_clock::now() >= until) return fail("the window did not show");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ErrorTrap trap(d);
  // A managed window's request goes to the manager, which applies it.
  if (wish.width > 0 && wish.height > 0) XResizeWindow(d, *w, unsigned(wish.width), unsigned(wish.height));
  if (wish.above) {
    if (wm_present(d, root)) {
      send_wm_message(d, root, *w, atom(d, "_NET_WM_STATE"), kNetWmStateAdd, long(atom(d, "_NET_WM_STATE_ABOVE")), 0,
                      kSourcePager);
    } else {
      // Nobody keeps a layer without a manager: on top for now.
      XRaiseWindow(d, *w);
    }
  }
  // X errors arrive after the requests that caused them, so one check follows them all.
  if (trap.failed()) return fail("the window went away");
  return {};
}

}  // namespace velistra::platform::x11
