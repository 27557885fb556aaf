#pragma once
// The window shell whose windows are a browser's app windows: it serves the
// embedded UI and the page bridge over HTTP on 127.0.0.1, on a port of its
// own, to the one browser it started. Everything of it runs on the thread
// that calls `run` (the main thread), an Asio event loop.
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/embedded.h"
#include "core/http_limits.h"
#include "core/os/peer.h"
#include "shell/browser/browser_host.h"
#include "shell/shell.h"

namespace velistra::shell::browser {

// The owner of the peer of a loopback connection, as os::loopback_peer_uid
// asks it (address in network order).
using PeerLookup = std::function<std::optional<os::PeerUser>(std::uint32_t peer_address, std::uint16_t peer_port,
                                                             std::uint16_t local_port)>;

struct BrowserShellOptions {
  std::span<const EmbeddedFile> pages;
  std::unique_ptr<BrowserHost> host;  // null: make_platform_browser_host()
  // Ends the loop when the main window's page has gone for good; false keeps
  // the program running without it (the notification-area icon reopens it).
  bool quit_when_main_closes = true;
  PeerLookup peer_lookup;  // null: the system's socket table
  std::chrono::milliseconds head_deadline = http_limits::kHeadDeadline;
  std::chrono::milliseconds body_deadline = http_limits::kBodyDeadline;
  // An event request with nothing to hand over is answered empty after this.
  std::chrono::milliseconds poll_wait{20'000};
  // A page that left (reload, close) and has no successor after this is gone.
  std::chrono::milliseconds page_gone_grace{3'000};
  // Where the shell keeps the page's stored preferences (its local storage)
  // and the bridge's port from one start to the next; none keeps nothing.
  // The browser keeps local storage per origin, and the port may change.
  std::optional<std::filesystem::path> page_state;

  // Operations the program serves itself, by their access-list names (the
  // update facility's): each call runs on the shell's worker thread, one at
  // a time, so the loop goes on meanwhile; `emit` sends an event to the
  // calling window. With "updater:check" among them the pages are told that
  // the program can update itself here.
  using Emit = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;
  using ProgramOperation = std::function<Result<nlohmann::ordered_json>(const nlohmann::json& args, const Emit& emit)>;
  std::map<std::string, ProgramOperation, std::less<>> program_operations;
};

class BrowserShell final : public Shell {
 public:
  // Listens on 127.0.0.1 at a port the system picks; the calling thread is
  // the main thread.
  static Result<std::unique_ptr<BrowserShell>> open(BrowserShellOptions options);
  ~BrowserShell() override;

  std::shared_ptr<Window> window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  std::vector<std::string> window_labels() override;
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override;
  // The host's answer for the open windows: the page cannot see a hotkey.
  state::KeyWindow key_window() override;
  bool is_main_thread() const override;
  void post(std::function<void()> work) override;
  std::optional<std::filesystem::path> save_file_dialog(const FileFilter& filter,
                                                        std::string_view default_name) override;
  std::optional<std::filesystem::path> open_file_dialog(const FileFilter& filter) override;
  void set_invoke_handler(InvokeHandler handler) override;
  // Ends on `exit`, or when the main window's page has gone (see options).
  Result<int> run(const std::vector<WindowConfig>& windows, SetupHook setup) override;
  void exit(int code) override;

  // Whether the main window has a page connected: it then logs the runs and
  // starts the due schedules itself. Any thread.
  bool main_page_connected() const;
  // Hears every event sent to every window, on the main thread; gives true
  // when it did the main page's part, and the main window's page is then not
  // handed the event. When the main window goes, it hears again what its page
  // was never handed. Empty stops it.
  using EventObserver = std::function<bool(std::string_view event, const nlohmann::ordered_json& payload)>;
  void set_event_observer(EventObserver observer);

  std::uint16_t port() const;

  struct Impl;

 private:
  explicit BrowserShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velistra::shell::browser
