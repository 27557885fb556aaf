#include "shell/gtk/server_time.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace velistra::shell::gtk {

guint32 server_time(GdkWindow* window) {
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return gtk_get_current_event_time();
}

}  // namespace velistra::shell::gtk
