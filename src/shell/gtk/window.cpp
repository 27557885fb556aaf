#include "shell/gtk/window.h"

#include <fmt/format.h>

#include "core/diag.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/icons.h"
#include "shell/gtk/scheme.h"
#include "shell/gtk/server_time.h"

namespace velistra::shell::gtk {

namespace {

constexpr int kBorder = 5;   // width of the resize strips along the edges
constexpr int kCorner = 16;  // length of the corner zones at each strip's ends
constexpr guint kResizeSettleMs = 40;
// The main window's band that a window opened clear of it leaves free: the
// title bar and the row of controls under it.
constexpr int kMainTopBand = 72;
constexpr int kCornerMargin = 16;

enum Side { kTop, kBottom, kLeft, kRight };

// Which edge or corner a point of a strip stands for.
GdkWindowEdge edge_at(Side side, GtkWidget* strip, double x, double y) {
  const int w = gtk_widget_get_allocated_width(strip);
  const int h = gtk_widget_get_allocated_height(strip);
  switch (side) {
    case kTop:
      return x < kCorner        ? GDK_WINDOW_EDGE_NORTH_WEST
             : x >= w - kCorner ? GDK_WINDOW_EDGE_NORTH_EAST
                                : GDK_WINDOW_EDGE_NORTH;
    case kBottom:
      return x < kCorner        ? GDK_WINDOW_EDGE_SOUTH_WEST
             : x >= w - kCorner ? GDK_WINDOW_EDGE_SOUTH_EAST
                                : GDK_WINDOW_EDGE_SOUTH;
    case kLeft:
      return y < kCorner        ? GDK_WINDOW_EDGE_NORTH_WEST
             : y >= h - kCorner ? GDK_WINDOW_EDGE_SOUTH_WEST
                                : GDK_WINDOW_EDGE_WEST;
    case kRight:
      return y < kCorner        ? GDK_WINDOW_EDGE_NORTH_EAST
             : y >= h - kCorner ? GDK_WINDOW_EDGE_SOUTH_EAST
                                : GDK_WINDOW_EDGE_EAST;
  }
  return GDK_WINDOW_EDGE_EAST;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

Side side_of(GtkWidget* strip) { return Side(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(strip), "side"))); }

gboolean strip_motion(GtkWidget* strip, GdkEventMotion* event, gpointer) {
  GdkWindow* window = gtk_widget_get_window(strip);
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(strip),
                                               cursor_name(edge_at(side_of(strip), strip, event->x, event->y)));
  gdk_window_set_cursor(window, cursor);
  if (cursor) g_object_unref(cursor);
  return TRUE;
}

gboolean strip_leave(GtkWidget* strip, GdkEventCrossing*, gpointer) {
  gdk_window_set_cursor(gtk_widget_get_window(strip), nullptr);
  return FALSE;
}

gboolean strip_press(GtkWidget* strip, GdkEventButton* event, gpointer) {
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return FALSE;
  GtkWidget* toplevel = gtk_widget_get_toplevel(strip);
  gtk_window_begin_resize_drag(GTK_WINDOW(toplevel), edge_at(side_of(strip), strip, event->x, event->y),
                               int(event->button), int(event->x_root), int(event->y_root), event->time);
  return TRUE;
}

// The pointer and whether its primary button is down now.
bool primary_button_down(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
  GdkModifierType mask = GdkModifierType(0);
  gdk_window_get_device_position(root, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

}  // namespace

GtkWebWindow::GtkWebWindow(GtkShell& shell, WindowConfig config) : shell_(shell), config_(std::move(config)) {}

GtkWebWindow::~GtkWebWindow() {
  if (resize_timer_) g_source_remove(resize_timer_);
  // The last reference may be a worker's: the bridge's WebKit objects go on
  // the main thread (after the loop has ended they are left to the process).
  if (bridge_ && !shell_.loop().is_main_thread()) {
    Bridge* bridge = bridge_.release();
    if (!shell_.loop().post([bridge] { delete bridge; })) return;
  }
}

Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create(GtkShell& shell, const WindowConfig& config) {
  shell.loop().check_main("create_window");
  std::shared_ptr<GtkWebWindow> window(new GtkWebWindow(shell, config));
  window->build();
  return window;
}

void GtkWebWindow::build() {
  bridge_ = std::make_unique<Bridge>(shell_.loop(), shell_, config_.label, shell_.trace(), shell_.page_origin());
  WebKitSettings* settings = shell_.web_context().new_settings();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context().get(),
                                       "user-content-manager", bridge_->content_manager(), "settings", settings,
                                       "is-controlled-by-automation", automation_controls(config_.label), nullptr));
  g_object_unref(settings);
  bridge_->attach(view_);
  // From the first frame on, the theme's ground rather than white.
  const GdkRGBA ground = shell_.background();
  webkit_web_view_set_background_color(view_, &ground);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, config_.title.c_str());
  gtk_window_set_decorated(win, config_.decorations);
  gtk_window_set_resizable(win, config_.resizable);
  gtk_window_set_keep_above(win, config_.always_on_top);
  gtk_window_set_default_size(win, int(config_.width), int(config_.height));

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  if (!config_.resizable) {
    // A fixed window takes the size its content asks for.
    gtk_widget_set_size_request(overlay, int(config_.width), int(config_.height));
  } else if (config_.min_width || config_.min_height) {
    gtk_widget_set_size_request(overlay, int(config_.min_width.value_or(1)), int(config_.min_height.value_or(1)));
  }
  if (config_.resizable && !config_.decorations) add_resize_borders(overlay);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkWebWindow*>(self)->size_or_state_changed();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     auto* w = static_cast<GtkWebWindow*>(self);
                     w->state_ = e->new_window_state;
                     w->show_resize_borders();
                     w->size_or_state_changed();
                     return FALSE;
                   }),
                   this);
  // Before the web view: a press our own synthesis sent is not the user's.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
                     return static_cast<GtkWebWindow*>(self)->shell_.filters_key(e->hardware_keycode);
                   }),
                   this);
  g_signal_connect(window_, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<GtkWebWindow*>(self)->destroyed(); }), this);

  webkit_web_view_load_uri(view_, page_address(config_.url, shell_.page_origin()).c_str());
  if (config_.clear_of_main) place_clear_of_main();
  if (config_.visible) gtk_widget_show_all(window_);
  show_resize_borders();
}

void GtkWebWindow::add_resize_borders(GtkWidget* overlay) {
  const Side sides[] = {kTop, kBottom, kLeft, kRight};
  for (Side side : sides) {
    GtkWidget* strip = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
    gtk_widget_add_events(strip, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK);
    const bool horizontal = side == kTop || side == kBottom;
    gtk_widget_set_size_request(strip, horizontal ? -1 : kBorder, horizontal ? kBorder : -1);
    gtk_widget_set_halign(strip, side == kLeft ? GTK_ALIGN_START : side == kRight ? GTK_ALIGN_END : GTK_ALIGN_FILL);
    gtk_widget_set_valign(strip, side == kTop ? GTK_ALIGN_START : side == kBottom ? GTK_ALIGN_END : GTK_ALIGN_FILL);
    g_object_set_data(G_OBJECT(strip), "side", GINT_TO_POINTER(int(side)));
    g_signal_connect(strip, "motion-notify-event", G_CALLBACK(strip_motion), nullptr);
    g_signal_connect(strip, "leave-notify-event", G_CALLBACK(strip_leave), nullptr);
    g_signal_connect(strip, "button-press-event", G_CALLBACK(strip_press), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), strip);
    borders_[side] = strip;
  }
}

void GtkWebWindow::show_resize_borders() {
  // A maximised or full-screen window has no edges to drag.
  const bool show = !(state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN));
  for (GtkWidget* strip : borders_)
    if (strip) gtk_widget_set_visible(strip, show);
}

void GtkWebWindow::size_or_state_changed() {
  // A maximise arrives as a state change and a resize: tell the page once,
  // when both have settled.
  if (resize_timer_) g_source_remove(resize_timer_);
  resize_timer_ = g_timeout_add(
      kResizeSettleMs,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<GtkWebWindow*>(self);
        w->resize_timer_ = 0;
        if (!w->window_) return G_SOURCE_REMOVE;
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(w->window_), &width, &height);
        const bool maximized = gtk_window_is_maximized(GTK_WINDOW(w->window_));
        if (width == w->last_width_ && height == w->last_height_ && maximized == w->last_maximized_)
          return G_SOURCE_REMOVE;
        const bool first = w->last_width_ < 0;
        w->last_width_ = width;
        w->last_height_ = height;
        w->last_maximized_ = maximized;
        if (!first) {
          nlohmann::ordered_json payload = {{"width", width}, {"height", height}};
          w->bridge_->push_event(kWindowResized, payload.dump());
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkWebWindow::destroyed() {
  auto keep = shared_from_this();  // the shell drops its reference below
  if (resize_timer_) {
    g_source_remove(resize_timer_);
    resize_timer_ = 0;
  }
  bridge_->detach();
  window_ = nullptr;
  view_ = nullptr;
  borders_ = {};
  shell_.window_destroyed(config_.label);
}

gboolean GtkWebWindow::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string_view target = uri ? uri : "";
      const bool configured = std::exchange(w->configured_load_, false);
      if (configured || is_own_page(target, w->shell_.page_origin()) || target == "about:blank" ||
          target == "about:srcdoc") {
        webkit_policy_decision_use(decision);
      } else {
        diag(fmt::format("[shell] navigation refused: {}", target.substr(0, 200)));
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Nothing is downloaded: what the view cannot show is dropped.
      if (webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
  }
  return FALSE;
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<GtkWebWindow*>(self)->bridge_->page_started();
}

void GtkWebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                             gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  diag(fmt::format("[shell] the page of window `{}` ended ({})", w->config_.label,
                   reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or ended"));
  w->bridge_->page_started();
  webkit_web_view_reload(view);
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // pages open no windows
}

void GtkWebWindow::set_background(const GdkRGBA& colour) {
  shell_.loop().check_main("set_background");
  if (view_) webkit_web_view_set_background_color(view_, &colour);
}

void GtkWebWindow::place_clear_of_main() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkRectangle main_frame{0, 0, 0, 0};
  GdkMonitor* monitor = nullptr;
  if (auto main = shell_.gtk_window("main"); main && !main->closed()) {
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(main->gtk_window()))) {
      gdk_window_get_frame_extents(gdk, &main_frame);
      monitor = gdk_display_get_monitor_at_window(display, gdk);
    }
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  const int w = int(config_.width), h = int(config_.height);
  const int x = area.x + area.width - w - kCornerMargin;
  const GdkRectangle band{main_frame.x, main_frame.y, main_frame.width, kMainTopBand};
  // The top-right corner unless the main window's top lies there (a
  // maximised main window); then the bottom-right one.
  GdkRectangle spot{x, area.y + kCornerMargin, w, h};
  if (main_frame.width > 0 && gdk_rectangle_intersect(&spot, &band, nullptr))
    spot.y = area.y + area.height - h - kCornerMargin;
  gtk_window_move(GTK_WINDOW(window_), spot.x, spot.y);
}

// The page's alert and confirm boxes as the program's own dialogs, answered
// later: the page waits for its answer meanwhile.
gboolean GtkWebWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT || !w->window_) return FALSE;
  const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  const char* message = webkit_script_dialog_get_message(dialog);
  GtkWidget* box =
      gtk_message_dialog_new(w->gtk_window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                             question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message ? message : "");
  gtk_window_set_title(GTK_WINDOW(box), w->config_.title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(box), w->config_.always_on_top);
  // Every question of the page comes before something that cannot be undone (a discard, a
  // delete, a replace): a stray Enter keeps things as they are.
  gtk_dialog_set_default_response(GTK_DIALOG(box), question ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  // The page learns the answer when the box goes, however it goes (a
  // button, Escape, its window closing).
  g_object_set_data_full(G_OBJECT(box), "script-dialog", webkit_script_dialog_ref(dialog), [](gpointer d) {
    auto* sd = static_cast<WebKitScriptDialog*>(d);
    webkit_script_dialog_close(sd);
    webkit_script_dialog_unref(sd);
  });
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer question) {
                     auto* sd = static_cast<WebKitScriptDialog*>(g_object_get_data(G_OBJECT(d), "script-dialog"));
                     if (sd && GPOINTER_TO_INT(question))
                       webkit_script_dialog_confirm_set_confirmed(sd, response == GTK_RESPONSE_OK);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   GINT_TO_POINTER(question));
  gtk_widget_show(box);
  return TRUE;
}

// Runs `work` on the main thread for a window that is still open.
template <class F>
auto GtkWebWindow::on_main(const char* where, F work) -> std::invoke_result_t<F, GtkWebWindow&> {
  using R = std::invoke_result_t<F, GtkWebWindow&>;
  auto self = shared_from_this();
  return call_on_main(shell_.loop(), [self, where, work = std::move(work)]() -> R {
    self->shell_.loop().check_main(where);
    if (self->closed()) return R(fail("window closed"));
    return work(*self);
  });
}

Status GtkWebWindow::focus() {
  return on_main("focus", [](GtkWebWindow& w) -> Status {
    // A minimised window stays minimised: raising it is the user's choice.
    if (w.state_ & GDK_WINDOW_STATE_ICONIFIED) return {};
    GdkWindow* gdk = gtk_widget_get_window(w.window_);
    if (gtk_window_is_active(w.gtk_window()) || !gdk || !gtk_widget_get_visible(w.window_)) return {};
    gdk_window_raise(gdk);
    // Asked outside any event: the server's time keeps the request from
    // counting as a stale one.
    gdk_window_focus(gdk, server_time(gdk));
    return {};
  });
}

Status GtkWebWindow::present() {
  return on_main("present", [](GtkWebWindow& w) -> Status {
    GdkWindow* gdk = gtk_widget_get_window(w.window_);
    gtk_window_present_with_time(w.gtk_window(), gdk ? server_time(gdk) : GDK_CURRENT_TIME);
    return {};
  });
}

Status GtkWebWindow::close() {
  auto closing = on_main("close", [](GtkWebWindow& w) -> Status {
    gtk_widget_destroy(w.window_);
    return {};
  });
  return closing || closing.error().message != "window closed" ? closing : Status();
}

Status GtkWebWindow::start_dragging() {
  return on_main("start_dragging", [](GtkWebWindow& w) -> Status {
    // A request that arrives after the release would move the window with a
    // button that is no longer held.
    if (!primary_button_down(w.window_)) return {};
    GdkDisplay* display = gtk_widget_get_display(w.window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w.gtk_window(), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    return {};
  });
}

Status GtkWebWindow::set_icon(const RgbaImage& icon) {
  return on_main("set_icon", [icon](GtkWebWindow& w) -> Status {
    auto pixbuf = pixbuf_from_rgba(icon);
    if (!pixbuf) return std::unexpected(pixbuf.error());
    // Keep the small default beside the new one, so every size is served.
    GList* list = nullptr;
    if (GdkPixbuf* small = default_icon()) list = g_list_append(list, small);
    list = g_list_append(list, *pixbuf);
    gtk_window_set_icon_list(w.gtk_window(), list);
    g_list_free_full(list, g_object_unref);
    return {};
  });
}

void* GtkWebWindow::web_view() {
  shell_.loop().check_main("web_view");
  return view_;
}

Result<bool> GtkWebWindow::is_maximized() {
  return on_main("is_maximized",
                 [](GtkWebWindow& w) -> Result<bool> { return bool(gtk_window_is_maximized(w.gtk_window())); });
}

Status GtkWebWindow::minimize() {
  return on_main("minimize", [](GtkWebWindow& w) -> Status {
    gtk_window_iconify(w.gtk_window());
    return {};
  });
}

Status GtkWebWindow::toggle_maximize() {
  return on_main("toggle_maximize", [](GtkWebWindow& w) -> Status {
    if (gtk_window_is_maximized(w.gtk_window())) {
      gtk_window_unmaximize(w.gtk_window());
    } else {
      gtk_window_maximize(w.gtk_window());
    }
    return {};
  });
}

}  // namespace velistra::shell::gtk
