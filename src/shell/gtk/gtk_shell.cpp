/*
 * Owns the windows, the web context and the main loop, and routes calls between them and the
 * program. Events and window creation asked for on other threads are moved to the main thread;
 * page messages arrive there from each window's bridge. The mutex guards the window map, the
 * handlers, the running flag and the exit code. It is held only to read or change them and
 * released before windows are built or destroyed or handlers called, since those can come back
 * into the shell.
 */
#include "shell/gtk/gtk_shell.h"

#include <chrono>

#include <fmt/format.h>

#include "core/diag.h"
#include "shell/access.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/icons.h"
#include "shell/gtk/operations.h"
#include "shell/gtk/scheme.h"
#include "shell/gtk/webkit_loader.h"

namespace velistra::shell::gtk {

namespace {

constexpr const char* kBackgroundFile = "background";

// Text that is not valid UTF-8 gets replacement characters instead of making the dump throw.
std::string compact(const nlohmann::ordered_json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// Display and WebKit must both be available before a shell exists, so a failure here leaves no
// half-made object behind.
Result<std::unique_ptr<GtkShell>> GtkShell::open(GtkShellOptions options) {
  g_set_prgname("velistra");
  // GLib warns when the name is set twice, as a second shell of one process would.
  static const bool named = (g_set_application_name("velistra"), true);
  (void)named;
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  if (auto loaded = load_webkit(); !loaded) return std::unexpected(loaded.error());
  gdk_set_program_class(kAppId);  // after the display is open, or GTK sets its own
  if (GdkPixbuf* icon = default_icon()) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(options)));
}

GtkShell::GtkShell(GtkShellOptions options)
    : pages_(options.pages),
      web_data_(options.web_data.empty() ? default_web_data_folder() : options.web_data),
      facilities_(options.facilities ? std::move(options.facilities) : stub_facilities()),
      trace_(options.trace),
      page_origin_(options.page_origin.empty() ? std::string(kOrigin) : std::move(options.page_origin)) {}

GtkShell::~GtkShell() {
  // Joined before the windows and the context are taken down.
  blocking_.join();
  if (loop_.is_main_thread()) {
    std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> left;
    {
      std::lock_guard lock(mutex_);
      // With the flag down, window_destroyed only removes the entry and does not quit the loop.
      running_ = false;
      // A copy, because window_destroyed erases from the map and takes the same mutex.
      left = windows_;
    }
    for (auto& [label, w] : left)
      if (!w->closed()) gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
    // The context goes after the windows that used it.
    context_.reset();
  }
}

WebContext& GtkShell::web_context() {
  loop_.check_main("web_context");
  // Made on first use. Automation is set up here so that it happens once per context.
  if (!context_) {
    context_ = std::make_unique<WebContext>(pages_, web_data_);
    allow_automation(context_->get(), *this);
  }
  return *context_;
}

// The returned pointer keeps the object alive without the lock, but its widget may already be
// destroyed, so callers check closed() before using it.
std::shared_ptr<GtkWebWindow> GtkShell::gtk_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<Window> GtkShell::window(std::string_view label) { return gtk_window(label); }

std::vector<std::string> GtkShell::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

Result<std::shared_ptr<GtkWebWindow>> GtkShell::create_on_main(const WindowConfig& config) {
  {
    std::lock_guard lock(mutex_);
    if (windows_.contains(config.label)) return fail("a window with label `" + config.label + "` already exists");
  }
  // Built without the lock, as the new window is handed the shell, whose lookups lock the same
  // mutex. The label enters the map only after success, so a failed creation leaves it free.
  auto created = GtkWebWindow::create(*this, config);
  if (!created) return created;
  std::lock_guard lock(mutex_);
  windows_.emplace(config.label, *created);
  return created;
}

Result<std::shared_ptr<Window>> GtkShell::create_window(const WindowConfig& config) {
  return call_on_main(loop_, [this, config]() -> Result<std::shared_ptr<Window>> {
    auto created = create_on_main(config);
    if (!created) return std::unexpected(created.error());
    return std::shared_ptr<Window>(*created);
  });
}

void GtkShell::window_destroyed(const std::string& label) {
  loop_.check_main("window_destroyed");
  std::vector<std::shared_ptr<GtkWebWindow>> others;
  bool quit = false;
  {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
    // Before the loop starts and while the shell is shutting down, removing the entry is enough.
    if (!running_) return;
    // The main window's page starts schedules and keeps the log: without it
    // the program has nothing left to do.
    if (label == "main") {
      for (auto& [l, w] : windows_) others.push_back(w);
      quit = true;
    }
    // Closing the last window ends the program too, whatever its label. With main and mini_player
    // open, closing mini_player leaves the loop running; closing main destroys mini_player and
    // quits.
    quit = quit || windows_.empty();
  }
  for (auto& w : others)
    if (!w->closed()) gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
  if (quit) loop_.quit();
}

void GtkShell::deliver(std::optional<std::string> label, std::string event, std::string payload) {
  loop_.check_main("emit");
  std::vector<std::shared_ptr<GtkWebWindow>> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& [l, w] : windows_) {
      // With a label only that window is addressed; without one, each window whose label is
      // granted access.
      if (label ? l == *label : is_granted_label(l)) targets.push_back(w);
    }
  }
  // Pushed after the lock is released: a push can flush the queue and so run callbacks that were
  // waiting for delivery.
  for (auto& w : targets)
    if (!w->closed()) w->bridge().push_event(event, payload);
}

// The payload becomes text on the calling thread, so the caller's object need not outlive the
// call. Success means the event was posted, not that a page has received it.
Status GtkShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  if (!loop_.post([this, event = std::string(event), text = compact(payload)]() mutable {
        deliver(std::nullopt, std::move(event), std::move(text));
      }))
    return fail("the window shell has ended");
  return {};
}

Status GtkShell::emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  if (!loop_.post([this, label = std::string(label), event = std::string(event), text = compact(payload)]() mutable {
        deliver(std::move(label), std::move(event), std::move(text));
      }))
    return fail("the window shell has ended");
  return {};
}

void GtkShell::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void GtkShell::set_dialog_observer(DialogObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::optional<std::filesystem::path> GtkShell::file_dialog(FileDialogRequest request) {
  DialogObserver observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  // Looked up when the dialog is made, not when it is asked for, so a main window closed in
  // between gives a dialog without a parent.
  auto parent = [this]() -> GtkWindow* {
    auto main = gtk_window("main");
    return main && !main->closed() ? main->gtk_window() : nullptr;
  };
  return run_file_dialog(loop_, std::move(request), parent, observer);
}

std::optional<std::filesystem::path> GtkShell::save_file_dialog(const FileFilter& filter,
                                                                std::string_view default_name) {
  return file_dialog({true, filter, std::string(default_name)});
}

std::optional<std::filesystem::path> GtkShell::open_file_dialog(const FileFilter& filter) {
  return file_dialog({false, filter, {}});
}

Result<int> GtkShell::run(const std::vector<WindowConfig>& windows, SetupHook setup) {
  loop_.check_main("run");
  for (const auto& config : windows) {
    auto created = create_on_main(config);
    // Windows made before the failing one stay in the map until the destructor destroys them.
    if (!created) return std::unexpected(created.error());
  }
  bool go = true;
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    // An exit called before this point skips both setup and the loop.
    go = !exit_code_;
  }
  if (setup && go) setup();
  {
    std::lock_guard lock(mutex_);
    // Checked again because setup itself may have called exit or closed the last window.
    go = !exit_code_ && !windows_.empty();
  }
  if (go) loop_.run();
  // Releases threads blocked in a file dialog while the parent windows still exist.
  cancel_open_dialogs();
  std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> left;
  int code = 0;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    left = windows_;
    // Without a call to exit, as when the user closes the last window, the code is 0.
    code = exit_code_.value_or(0);
  }
  for (auto& [label, w] : left)
    if (!w->closed()) gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
  return code;
}

void GtkShell::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    // The first code stands: exit(3) followed by exit(0) makes run return 3.
    if (!exit_code_) exit_code_ = code;
  }
  loop_.quit();
}

void GtkShell::invoke(IpcCall call, std::shared_ptr<Responder> reply) {
  InvokeHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the handler runs without the lock and may call the shell, or be replaced
    // meanwhile.
    handler = handler_;
  }
  if (!handler) {
    reply->reject("command " + call.command + " not found");
    return;
  }
  handler(std::move(call), std::move(reply));
}

void GtkShell::operation(const std::string& label, const std::string& name, nlohmann::json args,
                         std::shared_ptr<Responder> reply) {
  auto window = gtk_window(label);
  if (!window || window->closed()) return;  // the answer has nowhere to go
  run_operation(*this, window, name, args, std::move(reply));
}

void GtkShell::traced(const std::string& label, const std::string& what) {
  if (!trace_) return;
  // Microseconds on the steady clock, which has no fixed starting point: only the difference
  // between two lines means something.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  diag(fmt::format("[startup] {} {} {}", label, what,
                   std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
}

void GtkShell::page_scheme(const std::string& label, bool dark, const std::string& background) {
  // One setting for the whole process: the main window's page decides, as
  // every window shows the same theme.
  if (label != "main") return;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  GdkRGBA ground;
  // The dark setting above applies even when the colour is refused. A see-through ground such as
  // `rgba(0, 0, 0, 0)` parses but has alpha 0, so it is ignored.
  if (background.empty() || !gdk_rgba_parse(&ground, background.c_str()) || ground.alpha < 1) return;
  const GdkRGBA before = this->background();
  // Pages may report the same colour repeatedly; stopping here avoids writing the file each time.
  if (gdk_rgba_equal(&before, &ground)) return;
  background_ = ground;
  if (auto main = gtk_window("main"); main && !main->closed()) main->set_background(ground);
  // Errors are ignored: if the file cannot be written, the colour still holds for this run.
  std::error_code ec;
  std::filesystem::create_directories(web_data_, ec);
  char* text = gdk_rgba_to_string(&ground);
  (void)g_file_set_contents((web_data_ / kBackgroundFile).c_str(), text, -1, nullptr);
  g_free(text);
}

// The first call settles the colour and later ones reuse it: the stored file if it holds an opaque
// colour, otherwise the default. A missing or unreadable file is no error.
GdkRGBA GtkShell::background() {
  if (!background_) {
    // The default theme's ground until a page has told its own.
    GdkRGBA ground{13 / 255.0, 17 / 255.0, 23 / 255.0, 1};
    gchar* text = nullptr;
    if (g_file_get_contents((web_data_ / kBackgroundFile).c_str(), &text, nullptr, nullptr)) {
      GdkRGBA stored;
      // Stripping works in place and returns the same pointer, so `text` is still the one to free.
      if (gdk_rgba_parse(&stored, g_strstrip(text)) && stored.alpha >= 1) ground = stored;
      g_free(text);
    }
    background_ = ground;
  }
  return *background_;
}

}  // namespace velistra::shell::gtk
