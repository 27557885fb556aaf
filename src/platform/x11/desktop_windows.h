#pragma once
// Top-level windows through EWMH when a window manager runs, through the
// root window's children when none does.

#include <mutex>
#include <set>

#include "platform/platform.h"
#include "platform/x11/x11_common.h"

namespace velistra::platform::x11 {

class X11Windows final : public Windows {
 public:
  explicit X11Windows(DisplayPtr display);

  std::vector<WindowInfo> list() override;
  std::optional<std::string> foreground_title() override;
  std::optional<PointI> foreground_origin() override;
  Status show(WindowId id, ShowCommand command) override;
  Status bring_to_front(WindowId id) override;
  Status request_close(WindowId id) override;

 private:
  bool wm_present();
  std::vector<Window> stacking_front_to_back();
  std::optional<Window> foreground();
  std::string title(Window w);
  bool iconic(Window w);
  bool viewable_or_iconic(Window w);
  void send_wm_message(Window w, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0);
  void set_maximized(Window w, bool on);
  void activate(Window w);
  bool exists(Window w);

  DisplayPtr d_;
  std::mutex m_;
  Window root_;
  // Without a window manager nobody iconifies: we unmap and remember.
  std::set<Window> hidden_by_us_;
};

}  // namespace velistra::platform::x11
