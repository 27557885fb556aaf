#include "shell/gtk/automation.h"

#include <cstdlib>
#include <string_view>

#include "core/diag.h"
#include "shell/gtk/gtk_shell.h"

namespace velistra::shell::gtk {

namespace {

// The driver asks for a browsing context: it gets the main window's page,
// which was made controllable when automation was requested.
WebKitWebView* main_view(WebKitAutomationSession*, gpointer shell) {
  auto main = static_cast<GtkShell*>(shell)->gtk_window("main");
  if (!main || main->closed()) return nullptr;
  return main->view();  // the session does not take a reference
}

void session_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer shell) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "velistra");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(main_view), shell);
  diag("[shell] automation session started");
}

}  // namespace

bool automation_requested() {
  static const bool on = [] {
    const char* v = std::getenv("VELISTRA_AUTOMATION");
    return v && std::string_view(v) == "1";
  }();
  return on;
}

bool automation_controls(std::string_view label) {
  return automation_requested() && (label == "main" || label == "mini_player");
}

void allow_automation(WebKitWebContext* context, GtkShell& shell) {
  if (!automation_requested()) return;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(session_started), &shell);
}

}  // namespace velistra::shell::gtk
