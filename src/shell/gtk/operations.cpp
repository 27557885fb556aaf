/*
 * Carries out the named operations a page calls, through two tables. Entries of the first act on
 * the calling window and are answered before run_operation returns; entries of the second run on
 * the shell's slow-work thread, and their answer is posted back to the main loop. Both give a
 * Result<Json>, which answer turns into a resolve or a reject. Since the slow ones run off the
 * main thread, they are handed the window's label and not the window.
 */
#include "shell/gtk/operations.h"

#include <functional>
#include <map>

#include "shell/access.h"
#include "shell/gtk/gtk_shell.h"

namespace velistra::shell::gtk {

namespace {

using Json = nlohmann::ordered_json;
using WindowOp = std::function<Result<Json>(GtkWebWindow& w, const nlohmann::json& args)>;

// Success becomes JSON null, since these operations have nothing to report beyond having worked.
Result<Json> done(const Status& s) {
  if (!s) return std::unexpected(s.error());
  return Json(nullptr);
}

// Fails alike for a missing key, for a value that is not a string and for args that are no object,
// where find gives end(): {"event": 5} yields "event required".
Result<std::string> text_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return fail(std::string(key) + " required");
  return it->get<std::string>();
}

bool has_state(GtkWebWindow& w, GdkWindowState bit) { return (w.state() & bit) != 0; }

GtkWidget* widget(GtkWebWindow& w) { return GTK_WIDGET(w.gtk_window()); }

// A yes-or-no question about the window.
template <class F>
WindowOp flag(F question) {
  // The cast matters for GTK's gboolean, which is an int: without it the page would get 1 or 0 in
  // place of true or false. The question is captured by copy because the table entry outlives this
  // call.
  return [question](GtkWebWindow& w, const nlohmann::json&) -> Result<Json> { return Json(bool(question(w))); };
}

Json size_of(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json point(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// Position and size including the frame a window manager puts around the window. Before the widget
// is realized it has no GdkWindow, and all four numbers stay 0.
GdkRectangle frame(GtkWebWindow& w) {
  GdkRectangle r{0, 0, 0, 0};
  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()))) gdk_window_get_frame_extents(g, &r);
  return r;
}

// Operations on the calling window, on the main thread.
const std::map<std::string, WindowOp, std::less<>>& window_ops() {
  // Built once, on first use; std::less<> lets a string_view be looked up without building a
  // string first.
  static const std::map<std::string, WindowOp, std::less<>> ops = {
      {"window:close", [](GtkWebWindow& w, const nlohmann::json&) { return done(w.close()); }},
      {"window:minimize", [](GtkWebWindow& w, const nlohmann::json&) { return done(w.minimize()); }},
      {"window:toggle-maximize", [](GtkWebWindow& w, const nlohmann::json&) { return done(w.toggle_maximize()); }},
      {"window:internal-toggle-maximize",
       [](GtkWebWindow& w, const nlohmann::json&) -> Result<Json> {
         // A window of fixed size is left as it is and answers null, just as a toggle that worked
         // does, so the page cannot tell the two apart.
         if (!w.config().resizable) return Json(nullptr);
         return done(w.toggle_maximize());
       }},
      {"window:start-dragging", [](GtkWebWindow& w, const nlohmann::json&) { return done(w.start_dragging()); }},
      {"window:is-maximized", flag([](GtkWebWindow& w) { return gtk_window_is_maximized(w.gtk_window()); })},
      {"window:is-minimized", flag([](GtkWebWindow& w) { return has_state(w, GDK_WINDOW_STATE_ICONIFIED); })},
      {"window:is-fullscreen", flag([](GtkWebWindow& w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN); })},
      {"window:is-focused", flag([](GtkWebWindow& w) { return gtk_window_is_active(w.gtk_window()); })},
      {"window:is-visible", flag([](GtkWebWindow& w) { return gtk_widget_get_visible(widget(w)); })},
      {"window:is-decorated", flag([](GtkWebWindow& w) { return gtk_window_get_decorated(w.gtk_window()); })},
      {"window:is-resizable", flag([](GtkWebWindow& w) { return gtk_window_get_resizable(w.gtk_window()); })},
      {"window:is-maximizable", flag([](GtkWebWindow& w) { return gtk_window_get_resizable(w.gtk_window()); })},
      {"window:is-minimizable", flag([](GtkWebWindow&) { return true; })},
      {"window:is-closable", flag([](GtkWebWindow&) { return true; })},
      {"window:is-enabled", flag([](GtkWebWindow& w) { return gtk_widget_is_sensitive(widget(w)); })},
      {"window:is-always-on-top",
       flag([](GtkWebWindow& w) { return has_state(w, GDK_WINDOW_STATE_ABOVE) || w.config().always_on_top; })},
      {"window:title",
       [](GtkWebWindow& w, const nlohmann::json&) -> Result<Json> {
         const char* t = gtk_window_get_title(w.gtk_window());
         // GTK gives null for a window without a title, and a JSON string cannot be built from a
         // null pointer.
         return Json(t ? t : "");
       }},
      {"window:scale-factor",
       [](GtkWebWindow& w, const nlohmann::json&) -> Result<Json> {
         return Json(double(gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window()))));
       }},
      {"window:inner-size",
       [](GtkWebWindow& w, const nlohmann::json&) -> Result<Json> {
         int width = 0, height = 0;
         gtk_window_get_size(w.gtk_window(), &width, &height);
         return size_of(width, height);
       }},
      {"window:outer-size",
       [](GtkWebWindow& w, const nlohmann::json&) -> Result<Json> {
         const GdkRectangle r = frame(w);
         return size_of(r.width, r.height);
       }},
      {"window:inner-position",
       [](GtkWebWindow& w, const nlohmann::json&) -> Result<Json> {
         int x = 0, y = 0;
         // The GdkWindow's own origin in root coordinates, without the window manager's frame that
         // outer-position counts in; it stays 0, 0 until the window is realized.
         if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()))) gdk_window_get_origin(g, &x, &y);
         return point(x, y);
       }},
      {"window:outer-position",
       [](GtkWebWindow& w, const nlohmann::json&) -> Result<Json> {
         const GdkRectangle r = frame(w);
         return point(r.x, r.y);
       }},
      {"event:listen",
       [](GtkWebWindow& w, const nlohmann::json& args) -> Result<Json> {
         auto event = text_arg(args, "event");
         if (!event) return std::unexpected(event.error());
         w.bridge().subscribe(*event);
         return Json(nullptr);
       }},
      {"event:unlisten",
       [](GtkWebWindow& w, const nlohmann::json& args) -> Result<Json> {
         auto event = text_arg(args, "event");
         if (!event) return std::unexpected(event.error());
         w.bridge().unsubscribe(*event);
         return Json(nullptr);
       }},
  };
  return ops;
}

void answer(Responder& reply, const Result<Json>& result) {
  if (result) {
    // With the default error handler, dump throws on text that is not valid UTF-8, and the page
    // would get no answer; replace puts U+FFFD in place of the bad bytes. The -1 keeps the output
    // on one line.
    reply.resolve(result->dump(-1, ' ', false, Json::error_handler_t::replace));
  } else {
    reply.reject(result.error().message);
  }
}

// Operations that may take long run on the shell's own thread; their answer
// reaches the page after every event they sent to it.
using SlowOp = std::function<Result<Json>(GtkShell& shell, const std::string& label, const nlohmann::json& args)>;

const std::map<std::string, SlowOp, std::less<>>& slow_ops() {
  static const std::map<std::string, SlowOp, std::less<>> ops = {
      {"updater:check",
       [](GtkShell& shell, const std::string&, const nlohmann::json&) -> Result<Json> {
         auto offer = shell.facilities().check_update();
         if (!offer) return std::unexpected(offer.error());
         // Two levels are told apart here: a check that failed has already returned its error
         // above, while a check that worked but found no offer answers null.
         if (!*offer) return Json(nullptr);
         Json out = {{"version", (*offer)->version}};
         // A missing body or date is sent as null, so the page finds the same four keys in every
         // offer.
         out["body"] = (*offer)->body ? Json(*(*offer)->body) : Json(nullptr);
         out["date"] = (*offer)->date ? Json(*(*offer)->date) : Json(nullptr);
         out["canInstall"] = (*offer)->can_install;
         return out;
       }},
      {"updater:download-and-install",
       [](GtkShell& shell, const std::string& label, const nlohmann::json&) -> Result<Json> {
         // The callback borrows shell and label, so it must not be kept past this operation. A
         // progress event that cannot be sent is ignored and does not stop the installation.
         auto s = shell.facilities().download_and_install(
             [&](const Json& progress) { (void)shell.emit_to(label, "updater://progress", progress); });
         return done(s);
       }},
      {"process:restart",
       [](GtkShell& shell, const std::string&, const nlohmann::json&) -> Result<Json> {
         return done(shell.facilities().restart());
       }},
      {"shell:open",
       [](GtkShell& shell, const std::string&, const nlohmann::json& args) -> Result<Json> {
         auto url = text_arg(args, "url");
         if (!url) return std::unexpected(url.error());
         return done(shell.facilities().open_url(*url));
       }},
  };
  return ops;
}

}  // namespace

bool operation_available(std::string_view name) { return window_ops().contains(name) || slow_ops().contains(name); }

void run_operation(GtkShell& shell, const std::shared_ptr<GtkWebWindow>& window, const std::string& name,
                   const nlohmann::json& args, std::shared_ptr<Responder> reply) {
  shell.loop().check_main("run_operation");
  if (auto it = window_ops().find(name); it != window_ops().end()) {
    answer(*reply, it->second(*window, args));
    return;
  }
  auto slow = slow_ops().find(name);
  if (slow == slow_ops().end()) {
    reply->reject(not_available_text(name));
    return;
  }
  // Only the label goes along, so a slow operation does not keep a window alive that closes in the
  // meantime.
  const std::string label = window->label();
  shell.run_blocking([&shell, label, args, reply, op = slow->second] {
    // Runs on the slow-work thread, with args copied because the caller's reference may be gone by
    // then. If the main loop has ended when the result is ready, post drops the answer.
    Result<Json> result = op(shell, label, args);
    // Behind the events the operation sent, in posting order.
    shell.loop().post([&shell, label, reply, result = std::move(result)] {
      // Looked up afresh on the main thread, since the window may have closed while the operation
      // ran; then there is no page left to answer and the result is dropped.
      auto w = shell.gtk_window(label);
      if (!w || w->closed()) return;
      w->bridge().after_events([reply, result] { answer(*reply, result); });
    });
  });
}

}  // namespace velistra::shell::gtk
