#pragma once
// The window shell on GTK 3 and WebKitGTK: windows by label showing the
// program's pages, the page bridge, events, file dialogs, and the main
// thread that all of it runs on.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "core/embedded.h"
#include "core/task_pool.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/dialogs.h"
#include "shell/gtk/facilities.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/web_context.h"
#include "shell/gtk/window.h"
#include "shell/shell.h"

namespace velistra::shell::gtk {

inline constexpr const char* kAppId = "com.velistra.app";

struct GtkShellOptions {
  std::span<const EmbeddedFile> pages;     // what velistra://localhost/ serves
  std::filesystem::path web_data;          // empty: default_web_data_folder()
  std::unique_ptr<Facilities> facilities;  // null: nothing offered, the rest not available
  bool trace = false;                      // "[startup] ..." lines when the page starts and is ready
  // Where the pages come from: empty for the embedded ones on velistra://localhost;
  // a development build names the UI's development server ("http://localhost:1420").
  std::string page_origin;
};

class GtkShell final : public Shell, public BridgeHost {
 public:
  // Opens the display on the calling thread, which becomes the main thread;
  // fails when there is no display.
  static Result<std::unique_ptr<GtkShell>> open(GtkShellOptions options);
  ~GtkShell() override;

  std::shared_ptr<Window> window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  std::vector<std::string> window_labels() override;
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  bool is_main_thread() const override { return loop_.is_main_thread(); }
  void post(std::function<void()> work) override { loop_.post(std::move(work)); }
  std::optional<std::filesystem::path> save_file_dialog(const FileFilter& filter,
                                                        std::string_view default_name) override;
  std::optional<std::filesystem::path> open_file_dialog(const FileFilter& filter) override;
  void set_invoke_handler(InvokeHandler handler) override;
  // Ends when the main window or the last window has closed (0), or on `exit`.
  Result<int> run(const std::vector<WindowConfig>& windows, SetupHook setup) override;
  void exit(int code) override;

  // One window's events only.
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override;
  std::shared_ptr<GtkWebWindow> gtk_window(std::string_view label);

  MainLoop& loop() { return loop_; }
  WebContext& web_context();  // main thread
  bool trace() const { return trace_; }
  const std::string& page_origin() const { return page_origin_; }
  void set_key_filter(KeyFilter filter) override { key_filter_ = std::move(filter); }
  // Main thread: whether a window keeps this key press from its page.
  bool filters_key(std::uint32_t native_code) const { return key_filter_ && key_filter_(native_code); }
  Facilities& facilities() { return *facilities_; }
  // Runs `work` on the shell's own thread for slow operations (network,
  // installs), one at a time.
  void run_blocking(std::function<void()> work) { blocking_.submit(std::move(work)); }

  // Test side: each file dialog once it shows, on the main thread.
  void set_dialog_observer(DialogObserver observer);
  // GTK calls the backend made off the main thread (always 0 unless broken).
  std::size_t off_main_calls() const { return loop_.off_main_calls(); }

  // BridgeHost (main thread).
  void invoke(IpcCall call, std::shared_ptr<Responder> reply) override;
  void operation(const std::string& label, const std::string& name, nlohmann::json args,
                 std::shared_ptr<Responder> reply) override;
  void traced(const std::string& label, const std::string& what) override;
  void page_scheme(const std::string& label, bool dark, const std::string& background) override;
  // The ground a new window's view shows before its page draws: the main
  // page's last one, kept for the next start (main thread).
  GdkRGBA background();

  // From a window being destroyed (main thread).
  void window_destroyed(const std::string& label);

 private:
  explicit GtkShell(GtkShellOptions options);
  Result<std::shared_ptr<GtkWebWindow>> create_on_main(const WindowConfig& config);
  void deliver(std::optional<std::string> label, std::string event, std::string payload);
  std::optional<std::filesystem::path> file_dialog(FileDialogRequest request);

  MainLoop loop_;
  std::span<const EmbeddedFile> pages_;
  std::filesystem::path web_data_;
  std::optional<GdkRGBA> background_;
  std::unique_ptr<WebContext> context_;
  std::unique_ptr<Facilities> facilities_;
  bool trace_;
  std::string page_origin_;
  KeyFilter key_filter_;

  mutable std::mutex mutex_;  // windows_, handler_, observer_, exit state
  std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows_;
  InvokeHandler handler_;
  DialogObserver observer_;
  std::optional<int> exit_code_;
  bool running_ = false;

  // Its thread starts with the first slow operation; the end drops those
  // still waiting.
  core::TaskPool blocking_{1, core::TaskPool::AtEnd::Drop};
};

}  // namespace velistra::shell::gtk
