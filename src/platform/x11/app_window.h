#pragma once
// Another program's top-level window, a browser's app window say, given the
// size and the layer it could not be told on its command line. Found by its
// WM_CLASS, which the browser derives from the window's address; its title
// may be shared with other windows of the program.
#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velistra::platform::x11 {

struct AppWindowWish {
  std::string res_class;        // WM_CLASS class: the name the browser was started with
  std::string instance_suffix;  // how WM_CLASS's instance name ends
  int width = 0;                // inner size; 0 leaves the size as it is
  int height = 0;
  bool above = false;  // kept above the other windows
};

// Waits up to `wait` (or until `stop`) for a mapped window that matches, then
// asks the window manager (or, without one, the server) for the wish. Fails
// when no such window showed.
Status arrange_app_window(const AppWindowWish& wish, std::chrono::milliseconds wait, std::stop_token stop);

// The WM_CLASS of the top-level window that has the keyboard (the window
// manager's active one, else the server's focus); not known when no display
// opens or nothing has the focus.
struct ActiveWindowClass {
  bool known = false;
  std::string res_class;
  std::string res_name;
};
ActiveWindowClass active_window_class();

}  // namespace velistra::platform::x11
