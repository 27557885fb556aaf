// The reference of the start-up benchmark: a bare GTK window with a web view
// whose page runs one script at document start, reported as the program
// reports its own ("[startup] main document-start <microseconds>").
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>

namespace {

// Runs in the main loop when the page's script posts to the probe handler. The clock is read
// before anything else, so printing and replying add nothing to the figure. The value is
// microseconds since the steady clock's epoch, not a duration: a reader has to subtract a start
// time taken from the same clock.
gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply, gpointer) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const long long us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  std::fprintf(stderr, "[startup] main document-start %lld\n[startup] main ready %lld\n", us, us);
  std::fflush(stderr);
  // No current context exists outside a JavaScriptCore callback, hence the fallback to a new one.
  JSCValue* v = jsc_value_new_null(jsc_context_get_current() ? jsc_context_get_current() : jsc_context_new());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // gtk_init has already removed the options it knows, so argv[1] is the first remaining argument.
  const char* data = argc > 1 ? argv[1] : "/tmp/startup-reference";
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", data, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new("window.webkit.messageHandlers.probe.postMessage('start');",
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // Script and handler are both in place before the load below; otherwise the page could start
  // without the probe.
  webkit_user_content_manager_add_script(content, script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "probe", nullptr);
  // The signal detail must equal the registered handler name.
  g_signal_connect(content, "script-message-with-reply-received::probe", G_CALLBACK(on_message), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Both properties are construct-only, so they cannot be set on an existing view.
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>reference</p>", "about:blank");
  // The message handler does not quit the loop; the process runs until the window is destroyed.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
}
