#pragma once
// The X server's current time for requests made outside any input event
// (window managers drop focus requests stamped with no time). Kept apart:
// the X11 headers define names the rest of the shell uses.
#include <gdk/gdk.h>

namespace velistra::shell::gtk {

guint32 server_time(GdkWindow* window);

}  // namespace velistra::shell::gtk
