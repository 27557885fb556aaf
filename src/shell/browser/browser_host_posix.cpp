// The browser host on Linux, where the browser shell is a test's choice:
// Chromium's app window in a profile of the program's own. Raising and
// pinning a window on request are the window manager's, and file dialogs
// answer none.
#include <fcntl.h>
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
#ifdef VELISTRA_HAVE_X11
#include "platform/x11/app_window.h"
#endif

namespace velistra::shell::browser {

namespace {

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
                                  "--class=velistra"};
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
  Status open_external(std::string_view url) override { return update::open_url(url); }
  std::optional<std::filesystem::path> save_file_dialog(const FileFilter&, std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> open_file_dialog(const FileFilter&) override { return std::nullopt; }

 private:
  // A browser that is already running opens the window at a size of its own
  // and keeps no window above others: a fixed or pinned window is sized and
  // pinned through the window manager once it shows. Its instance name comes
  // from its launch address, a path of its own per label.
  void arrange(const AppWindowRequest& request) {
#ifdef VELISTRA_HAVE_X11
    if (request.resizable && !request.always_on_top) return;
    platform::x11::AppWindowWish wish;
    wish.res_class = "velistra";
    wish.instance_suffix = "_launch_" + request.label;
    if (!request.resizable) {
      wish.width = request.width;
      wish.height = request.height;
    }
    wish.above = request.always_on_top;
    std::lock_guard lock(mutex_);
    std::erase_if(arrangers_, [](const Arranger& a) { return a.done->load(); });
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

  struct Arranger {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;  // stopped and joined with the host
  };
  std::filesystem::path profile_;
  std::mutex mutex_;
  std::list<Arranger> arrangers_;
};

}  // namespace

std::unique_ptr<BrowserHost> make_platform_browser_host(std::filesystem::path profile) {
  return std::make_unique<PosixBrowserHost>(std::move(profile));
}

}  // namespace velistra::shell::browser
