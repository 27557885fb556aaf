#pragma once
// What the browser shell needs of the desktop it runs on: a browser that
// shows one page as an application window of its own, the raising and
// pinning of that window by its title, the system's file dialogs and the
// default browser for pages that are not ours. One implementation per
// platform (browser_host_posix.cpp, browser_host_win32.cpp); the shell
// itself is portable.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "state/event_sink.h"
#include "shell/access.h"
#include "shell/shell.h"

namespace velistra::shell::browser {

struct AppWindowRequest {
  std::string label;  // "main", "mini_player"
  std::string title;  // the page's document title: how the window is found again
  std::string url;    // the one-time launch URL (a secret: never logged)
  int width = 900;    // inner size, logical pixels
  int height = 600;
  bool resizable = true;
  bool always_on_top = false;
};

struct AppWindowName {
  std::string label;
  std::string title;
};

class BrowserHost {
 public:
  virtual ~BrowserHost() = default;
  // Starts the browser on `url` as an app window (no tabs, no address bar);
  // falls back to the default browser with the plain URL.
  virtual Status open_app_window(const AppWindowRequest& request) = 0;
  // The browser's top-level window of the window `label`, which shows the
  // title `title`: raised and given the focus, restored first when
  // minimised. Windows may share a title; the label tells them apart.
  virtual Status raise_window(std::string_view label, std::string_view title) = 0;
  virtual Status set_always_on_top(std::string_view label, std::string_view title, bool on_top) = 0;
  // Moves the window with the mouse while its button is held, as a drag of
  // a title bar would (a window without a frame has none).
  virtual Status start_dragging(std::string_view, std::string_view) {
    return fail(not_available_text("window:start-dragging"));
  }
  // Which of `windows` (the open ones) is the system's foreground window,
  // asked on a hotkey's press from any thread; not known when the host
  // cannot tell.
  virtual state::KeyWindow key_window(const std::vector<AppWindowName>& windows) {
    (void)windows;
    return {};
  }
  // Pages outside the program's own origin, in the system's default browser.
  virtual Status open_external(std::string_view url) = 0;
  // Block the caller until the dialog closes; no path when cancelled.
  virtual std::optional<std::filesystem::path> save_file_dialog(const FileFilter& filter,
                                                                std::string_view default_name) = 0;
  virtual std::optional<std::filesystem::path> open_file_dialog(const FileFilter& filter) = 0;
  // The page's question (its `confirm`) in the system's box over the window
  // `label` titled `title`: OK and Cancel, Cancel the default, since every
  // question the page asks comes before a discard, a delete or a replace.
  // Returns at once; `answer` hears on another thread whether OK was chosen,
  // or nothing when no box could be shown. A box still open when the host
  // goes is answered Cancel.
  virtual void ask(std::string_view label, std::string_view title, std::string_view question,
                   std::function<void(std::optional<bool> ok)> answer) = 0;
};

// The platform's host.
#ifdef _WIN32
std::unique_ptr<BrowserHost> make_platform_browser_host();
#else
// `profile`: the browser's own folder, inside the program's owner-only data.
std::unique_ptr<BrowserHost> make_platform_browser_host(std::filesystem::path profile);
#endif

}  // namespace velistra::shell::browser
