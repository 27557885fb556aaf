#pragma once
// One window: a GtkWindow holding a web view of the program's pages, with
// resize borders of its own when it has no system frame.
#include <array>
#include <memory>
#include <string>
#include <type_traits>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/bridge.h"
#include "shell/shell.h"

namespace velistra::shell::gtk {

class GtkShell;

class GtkWebWindow final : public Window, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  // Main thread.
  static Result<std::shared_ptr<GtkWebWindow>> create(GtkShell& shell, const WindowConfig& config);
  ~GtkWebWindow() override;

  // Any thread: the work is carried out on the main thread.
  std::string label() const override { return config_.label; }
  // Raises and focuses the window unless it is minimised (then it stays so).
  Status focus() override;
  Status present() override;
  Status close() override;
  // Starts a move with the mouse only while the primary button is down.
  Status start_dragging() override;
  Status set_icon(const RgbaImage& icon) override;
  Result<bool> is_maximized() override;
  Status minimize() override;
  Status toggle_maximize() override;
  void* web_view() override;  // main thread

  // Main thread only.
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }
  Bridge& bridge() { return *bridge_; }
  bool closed() const { return window_ == nullptr; }
  const WindowConfig& config() const { return config_; }
  GdkWindowState state() const { return state_; }
  // The colour the view shows where its page has drawn nothing yet.
  void set_background(const GdkRGBA& colour);

 private:
  GtkWebWindow(GtkShell& shell, WindowConfig config);
  void build();
  void add_resize_borders(GtkWidget* overlay);
  void show_resize_borders();
  void size_or_state_changed();
  void destroyed();
  template <class F>
  auto on_main(const char* where, F work) -> std::invoke_result_t<F, GtkWebWindow&>;

  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
  void place_clear_of_main();

  GtkShell& shell_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<Bridge> bridge_;
  std::array<GtkWidget*, 4> borders_{};
  GdkWindowState state_ = GdkWindowState(0);
  guint resize_timer_ = 0;
  int last_width_ = -1, last_height_ = -1;
  bool last_maximized_ = false;
  bool configured_load_ = true;  // the first navigation is the configured page
};

}  // namespace velistra::shell::gtk
