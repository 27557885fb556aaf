// The browser host on Linux, where the browser shell is a test's choice:
// Chromium's app window in a profile of the program's own. Raising and
// pinning a window on request are the window manager's; the file dialogs
// and the page's questions are zenity's.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "shell/access.h"
#include "core/diag.h"
#include "shell/browser/browser_host.h"
#include "update/process.h"
#ifdef VELISTRA_HAVE_ZENITY
#include "platform/zenity/zenity_dialogs.h"
#endif
#ifdef VELISTRA_HAVE_X11
#include "platform/x11/app_window.h"
#endif

namespace velistra::shell::browser {

namespace {

// The WM_CLASS class the browser's windows are started with.
constexpr const char* kWindowClass = "velistra";

std::optional<std::string> on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path dir(std::string(rest.substr(0, colon)));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    const auto candidate = dir / name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// Started in a session of its own through a child that exits at once, so
// nobody here has to wait for it.
Status start_detached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return fail(fmt::format("{} could not be started", args.front()));
  if (child == 0) {
    if (::fork() == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      // The browser's own chatter is not the program's log.
      if (null >= 0)
        for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}

// zenity's question box: yes (exit 0) or no (1, also its close box and
// Escape); nothing when it could not run. A stop ends it, answered no.
std::optional<bool> run_question(const std::vector<std::string>& args, std::stop_token stop) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t child = ::fork();
  if (child < 0) {
    if (null >= 0) ::close(null);
    return std::nullopt;
  }
  if (child == 0) {
    if (null >= 0)
      for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (null >= 0) ::close(null);
  int status = 0;
  bool stopped = false;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (!stopped && stop.stop_requested()) {
      ::kill(child, SIGTERM);
      stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (stopped) return false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

#ifdef VELISTRA_HAVE_ZENITY
// "name | *.a *.b", as zenity reads a filter.
std::string zenity_filter(const FileFilter& filter) {
  std::string patterns;
  for (const auto& ext : filter.extensions) patterns += (patterns.empty() ? "*." : " *.") + ext;
  if (patterns.empty()) patterns = "*";
  return (filter.name.empty() ? std::string("*") : filter.name) + " | " + patterns;
}

// The user's Documents folder (XDG's name for it, else ~/Documents), else home.
std::filesystem::path documents_folder() {
  std::error_code ec;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  // (xdg-user-dir answers the home folder for a folder not set up.)
  if (on_path("xdg-user-dir"))
    if (auto out = platform::zenity::run_capture({"xdg-user-dir", "DOCUMENTS"}, {})) {
      std::string dir = *out;
      while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
      if (!dir.empty() && std::filesystem::path(dir) != std::filesystem::path(home) &&
          std::filesystem::is_directory(dir, ec))
        return dir;
    }
  if (std::filesystem::is_directory(std::filesystem::path(home) / "Documents", ec))
    return std::filesystem::path(home) / "Documents";
  return home;
}
#endif

class PosixBrowserHost final : public BrowserHost {
 public:
  explicit PosixBrowserHost(std::filesystem::path profile) : profile_(std::move(profile)) {}

  Status open_app_window(const AppWindowRequest& request) override {
    std::optional<std::string> browser;
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
      if ((browser = on_path(name))) break;
    if (!browser) {
      auto opener = on_path("xdg-open");
      if (!opener) return fail("no browser was found to show the window");
      return start_detached({*opener, request.url});
    }
    std::error_code ec;
    std::filesystem::create_directories(profile_, ec);
    ::chmod(profile_.c_str(), 0700);
    // The URL is a secret until the page has used it: it goes to the browser
    // and nowhere else, not even into an error text.
    std::vector<std::string> args{*browser,
                                  "--app=" + request.url,
                                  fmt::format("--window-size={},{}", request.width, request.height),
                                  "--user-data-dir=" + profile_.string(),
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  std::string("--class=") + kWindowClass};
    // Chromium refuses to run as root inside its sandbox (containers, CI).
    if (::geteuid() == 0) args.emplace_back("--no-sandbox");
    if (auto s = start_detached(args); !s) return s;
    arrange(request);
    return {};
  }
  Status raise_window(std::string_view, std::string_view) override {
    return fail(not_available_text("window:set-focus"));
  }
  Status set_always_on_top(std::string_view, std::string_view, bool) override {
    return fail(not_available_text("window:set-always-on-top"));
  }
  // The app windows are told apart by their instance name, as when they
  // are arranged.
  state::KeyWindow key_window(const std::vector<AppWindowName>& windows) override {
#ifdef VELISTRA_HAVE_X11
    const auto active = platform::x11::active_window_class();
    if (!active.known) return {};
    state::KeyWindow out{true, {}};
    if (active.res_class == kWindowClass)
      for (const auto& w : windows)
        if (active.res_name.ends_with("_launch_" + w.label)) out.label = w.label;
    return out;
#else
    (void)windows;
    return {};
#endif
  }
  Status open_external(std::string_view url) override { return update::open_url(url); }
  std::optional<std::filesystem::path> save_file_dialog(const FileFilter& filter,
                                                        std::string_view default_name) override {
    return dialog(filter, default_name, true);
  }
  std::optional<std::filesystem::path> open_file_dialog(const FileFilter& filter) override {
    return dialog(filter, {}, false);
  }
  void ask(std::string_view, std::string_view title, std::string_view question,
           std::function<void(std::optional<bool>)> answer) override {
    const auto zenity = on_path("zenity");
    if (!zenity) return answer(std::nullopt);
    std::vector<std::string> args{*zenity, "--question", "--default-cancel", "--no-markup",
                                  "--title=" + std::string(title), "--text=" + std::string(question)};
    std::lock_guard lock(mutex_);
    std::erase_if(questions_, [](const Task& q) { return q.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    questions_.push_back({done, std::jthread([args = std::move(args), answer = std::move(answer), done](
                                                 std::stop_token stop) {
                            answer(run_question(args, stop));
                            done->store(true);
                          })});
  }

 private:
  // zenity's file selection, in the folder used last or Documents; no path
  // when cancelled, or when there is no zenity (said in the log).
  std::optional<std::filesystem::path> dialog(const FileFilter& filter, std::string_view default_name, bool save) {
#ifndef VELISTRA_HAVE_ZENITY
    (void)filter, (void)default_name, (void)save;
    return std::nullopt;
#else
    std::filesystem::path folder;
    {
      std::lock_guard lock(mutex_);
      folder = last_folder_;
    }
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) folder = documents_folder();
    std::vector<std::string> args{"zenity", "--file-selection", "--title",
                                  save ? "名前を付けて保存" : "ファイルを開く",
                                  "--file-filter", zenity_filter(filter), "--file-filter", "すべてのファイル | *"};
    // A folder ends with its separator, or zenity takes its last part for a name.
    std::string start = folder.empty() ? std::string() : (folder / "").string();
    if (save) {
      args.insert(args.end(), {"--save", "--confirm-overwrite"});
      start += std::string(default_name);
    }
    if (!start.empty()) args.push_back("--filename=" + start);
    if (!on_path("zenity")) {
      diag("[shell] the file dialog needs zenity, which is not installed");
      return std::nullopt;
    }
    auto out = platform::zenity::run_capture(args, {});
    if (!out) {
      diag("[shell] the file dialog did not open: " + out.error().message);
      return std::nullopt;
    }
    std::string chosen = *out;
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    if (chosen.empty()) return std::nullopt;
    std::filesystem::path path(chosen);
    // As the Windows dialog does: the filter's extension when the name has none.
    if (save && !path.has_extension() && !filter.extensions.empty()) path += "." + filter.extensions.front();
    std::lock_guard lock(mutex_);
    last_folder_ = path.parent_path();
    return path;
#endif
  }

  // A browser that is already running opens the window at a size of its own
  // and keeps no window above others: a fixed or pinned window is sized and
  // pinned through the window manager once it shows. Its instance name comes
  // from its launch address, a path of its own per label.
  void arrange(const AppWindowRequest& request) {
#ifdef VELISTRA_HAVE_X11
    if (request.resizable && !request.always_on_top) return;
    platform::x11::AppWindowWish wish;
    wish.res_class = kWindowClass;
    wish.instance_suffix = "_launch_" + request.label;
    if (!request.resizable) {
      wish.width = request.width;
      wish.height = request.height;
    }
    wish.above = request.always_on_top;
    std::lock_guard lock(mutex_);
    std::erase_if(arrangers_, [](const Task& a) { return a.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    arrangers_.push_back({done, std::jthread([wish, done, label = request.label](std::stop_token stop) {
                            if (auto s = platform::x11::arrange_app_window(wish, std::chrono::seconds(20), stop); !s)
                              diag(fmt::format("[shell] window {}: {}", label, s.error().message));
                            done->store(true);
                          })});
#else
    (void)request;
#endif
  }

  struct Task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;  // stopped and joined with the host
  };
  std::filesystem::path profile_;
  std::mutex mutex_;
  std::filesystem::path last_folder_;  // of the last file a dialog gave
  std::list<Task> arrangers_;
  std::list<Task> questions_;  // the open question boxes, each on its thread
};

}  // namespace

std::unique_ptr<BrowserHost> make_platform_browser_host(std::filesystem::path profile) {
  return std::make_unique<PosixBrowserHost>(std::move(profile));
}

}  // namespace velistra::shell::browser
