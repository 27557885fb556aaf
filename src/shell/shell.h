#pragma once
// The window shell as the rest of the program sees it: windows by label,
// events to every window, work posted to the main thread, file dialogs and
// the event loop. Backends: shell/headless (the --headless mode and tests),
// shell/gtk (the desktop window).
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/image.h"
#include "state/event_sink.h"

namespace velistra::shell {

// A window with a web view showing the embedded UI.
struct WindowConfig {
  std::string label;
  std::string title;
  std::string url = "index.html";  // application path inside the embedded UI
  double width = 800;              // inner size, logical pixels
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool visible = true;
  // Opens at a corner of the work area where it covers neither the main
  // window's title bar nor the controls below it.
  bool clear_of_main = false;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Status focus() = 0;
  // Brings the window back to the user: restored if minimised, raised, focused.
  virtual Status present() = 0;
  virtual Status close() = 0;
  // Moves the window with the mouse, as a drag of its title bar would, while
  // the primary button is still held.
  virtual Status start_dragging() = 0;
  virtual Status set_icon(const RgbaImage& icon) = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Status minimize() = 0;
  // Maximises a window that is not, restores one that is. After every change
  // of its size or maximised state the window's page hears "window://resized"
  // with its inner size {width, height}.
  virtual Status toggle_maximize() = 0;
  // The backend's web view of the window (a WebKitWebView on GTK), for the
  // page bridge; null without one. Main thread only.
  virtual void* web_view() = 0;
};

// The event a window's page hears after it was resized or (un)maximised.
inline constexpr std::string_view kWindowResized = "window://resized";

struct FileFilter {
  std::string name;                     // "JSON"
  std::vector<std::string> extensions;  // {"json"}, without dots
};

// One command call from a page.
struct IpcCall {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  bool bytes_payload = false;  // the page sent raw bytes instead of an argument object
  std::string window_label;    // the calling window
};

// The page's promise for one call. Only the first settlement counts.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string compact_json) = 0;
  virtual void reject(std::string message) = 0;
};

// Gives true when it took the call: the call is then answered, now or later.
using InvokeHandler = std::function<bool(IpcCall call, std::shared_ptr<Responder> reply)>;
// Runs once on the main thread after the configured windows exist.
using SetupHook = std::function<void()>;

class Shell : public state::EventSink {
 public:
  ~Shell() override = default;

  // Windows. `window` gives null when no window has the label.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
  virtual std::vector<std::string> window_labels() = 0;

  // Sends a named event to the one window labelled `label`.
  virtual Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Sends a named event to every window.
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override = 0;

  // Main thread.
  virtual bool is_main_thread() const = 0;
  virtual void post(std::function<void()> work) = 0;

  // Runs `work` on the main thread and waits for its result; runs it inline
  // when called on the main thread. Never call it from a thread the main
  // thread itself is waiting for.
  template <class F>
  std::invoke_result_t<F> run_on_main(F&& work);

  // File dialogs for one file; block the caller until the dialog closes.
  // No path when cancelled or when no dialog can be shown.
  virtual std::optional<std::filesystem::path> save_file_dialog(const FileFilter& filter,
                                                                std::string_view default_name) = 0;
  virtual std::optional<std::filesystem::path> open_file_dialog(const FileFilter& filter) = 0;

  // Decides, for a key press that one of the windows received (by the
  // platform's key code), whether the page must not see it: true keeps it
  // from the page. Set before `run`; the windowless shell has no keys.
  using KeyFilter = std::function<bool(std::uint32_t native_code)>;
  virtual void set_key_filter(KeyFilter filter) { (void)filter; }

  // Event loop. The dispatcher must be installed before `run`.
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  // Creates the windows, calls `setup` once, and runs the loop on the calling
  // thread until the last window has closed (gives 0) or `exit` is called
  // (gives its code).
  virtual Result<int> run(const std::vector<WindowConfig>& windows, SetupHook setup) = 0;
  // Ends the loop from any thread; `run` then returns `code`.
  virtual void exit(int code) = 0;
};

template <class F>
std::invoke_result_t<F> Shell::run_on_main(F&& work) {
  using R = std::invoke_result_t<F>;
  if (is_main_thread()) return std::forward<F>(work)();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post([promise, fn = std::forward<F>(work)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise->set_value();
      } else {
        promise->set_value(fn());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return future.get();
}

}  // namespace velistra::shell
