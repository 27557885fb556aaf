#pragma once
// Remote control of the main window by a WebDriver (WebKitWebDriver), for the
// end-to-end tests only: on when VELISTRA_AUTOMATION=1, never otherwise.
#include <string_view>

#include <webkit2/webkit2.h>

namespace velistra::shell::gtk {

class GtkShell;

// VELISTRA_AUTOMATION is "1"; read once.
bool automation_requested();
// Whether the view of the window with this label is made controllable: the
// main window and the mini player, when automation was requested.
bool automation_controls(std::string_view label);

// When requested: the context accepts automation sessions, and each session
// drives the main window's view. Main thread, once per context.
void allow_automation(WebKitWebContext* context, GtkShell& shell);

}  // namespace velistra::shell::gtk
