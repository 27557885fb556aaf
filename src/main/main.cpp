// The program. It shows its windows on the X11 desktop named by DISPLAY;
// `--headless` runs it without windows, on that desktop still (its hooks,
// screen and hotkeys need one): that shell keeps the windows as records and
// answers dialogs as cancelled. The desktop is the X11 layer when this build
// has it, else the simulated one; without a display the start fails (101).
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "app/data_dir.h"
#include "app/instance_lock.h"
#include "app/process_watch.h"
#include "app/run.h"
#include "core/diag.h"
#include "core/png.h"
#include "main/dev_page_source.h"
#include "platform/sim/sim_desktop.h"
#include "shell/headless/headless_shell.h"
#include "update/process.h"
#ifdef VELISTRA_HAVE_X11
#include "platform/x11/x11_platform.h"
#endif
#ifdef VELISTRA_HAVE_GTK
#include "shell/browser/browser_shell.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/update_facilities.h"
#include "velistra_icons.h"
#include "velistra_ui_pages.h"
#endif

namespace {

using namespace velistra;

// A restart the page asked for: the shell ends as a close of the main window
// ends it, and main starts the recorded executable again once every thread
// has stopped and the shell and the desktop are gone.
struct Restart {
  std::atomic<bool> requested{false};
  std::atomic<shell::Shell*> shell{nullptr};
};

#ifdef VELISTRA_HAVE_GTK
// The tests' choice of the shell the Windows program has: the pages in a
// browser's app windows over the loopback page bridge.
bool browser_shell_chosen() {
  const char* chosen = std::getenv("VELISTRA_TEST_SHELL");
  return chosen && std::string_view(chosen) == "browser";
}

std::unique_ptr<shell::Shell> open_browser_shell(const storage::DataFolder& data) {
  if (!data.root()) return nullptr;
  shell::browser::BrowserShellOptions options;
  options.pages = velistra_ui_pages::files();
  options.host = shell::browser::make_platform_browser_host(*data.root() / "browser");
  options.page_state = *data.root() / "browser-page.json";
  auto opened = shell::browser::BrowserShell::open(std::move(options));
  if (opened) return std::move(*opened);
  diag(fmt::format("[shell] {}: running without windows", opened.error().message));
  return nullptr;
}
#endif

std::unique_ptr<shell::Shell> open_shell(bool headless, const storage::DataFolder& data,
                                         const update::LaunchRecord& launch, Restart& restart) {
#ifdef VELISTRA_HAVE_GTK
  if (!headless && browser_shell_chosen()) {
    if (auto browser = open_browser_shell(data)) return browser;
  } else if (!headless) {
    shell::gtk::GtkShellOptions options;
    options.pages = velistra_ui_pages::files();
    update::UpdaterOptions updater;
    updater.executable = launch.executable;
    if (auto s = update::apply_test_settings(updater); !s) diag(fmt::format("[update] {}", s.error().message));
    options.facilities = shell::gtk::update_facilities(std::move(updater), launch, [&restart] {
      restart.requested = true;
      if (auto* s = restart.shell.load()) s->exit(0);
    });
    options.trace = std::getenv("VELISTRA_TRACE_STARTUP") != nullptr;
    // A development build shows what `npm run dev` serves in ui/, not the
    // embedded pages; the origin is the address without its last "/".
    if (std::string_view source = dev_page_source(); !source.empty()) {
      diag(fmt::format("[shell] development build: the pages come from {}", source));
      if (source.ends_with('/')) source.remove_suffix(1);
      options.page_origin = std::string(source);
    }
    auto gtk = shell::gtk::GtkShell::open(std::move(options));
    if (gtk) return std::move(*gtk);
    diag(fmt::format("[shell] {}: running without windows", gtk.error().message));
  }
#else
  (void)headless;
  (void)data;
  (void)launch;
  (void)restart;
#endif
  return std::make_unique<shell::HeadlessShell>();
}

// The 128 x 128 icon of the main window; a picture that cannot be decoded
// leaves the window its default icon.
std::optional<RgbaImage> main_icon() {
#ifdef VELISTRA_HAVE_GTK
  for (const auto& f : velistra_icons::files()) {
    if (f.path != "/icon-128.png") continue;
    auto decoded = png_decode_rgba(f.data);
    if (decoded) return std::move(*decoded);
  }
#endif
  return std::nullopt;
}

int run_program(bool headless, const storage::DataFolder& data, const app::InstanceLock& instance,
                const update::LaunchRecord& launch, Restart& restart) {
  std::unique_ptr<platform::PlatformBackend> backend;
#ifdef VELISTRA_HAVE_X11
  auto opened = platform::x11::open_x11_platform();
  if (!opened) {
    diag(fmt::format("アプリケーションの起動に失敗しました: {}", opened.error().message));
    return 101;
  }
  backend = std::move(*opened);
#else
  backend = std::make_unique<platform::sim::SimDesktop>();
#endif
  auto shell = open_shell(headless, data, launch, restart);
  restart.shell = shell.get();
  // SIGINT, SIGTERM and SIGHUP end the loop, so the runs are stopped and let
  // go of what they hold; destroyed before the shell.
  app::ProcessWatch watch(*shell, instance);
  app::RunOptions options;
  options.hooks = app::default_service_hooks();
  if (auto* windowless = dynamic_cast<shell::HeadlessShell*>(shell.get()))
    options.windowless = app::WindowlessDuties::seam_of(*windowless);
#ifdef VELISTRA_HAVE_GTK
  else if (auto* pages = dynamic_cast<shell::browser::BrowserShell*>(shell.get()))
    options.windowless = app::WindowlessDuties::seam_of_pages(*pages);
#endif
  options.build_window_setup = [] {
    auto windows = app::default_window_setup();
    windows.icon = main_icon();
    return Result<app::WindowSetup>(std::move(windows));
  };
  // run joins every thread it started before it returns; the shell and then
  // the backend are torn down after it.
  return app::run(*shell, backend->platform(), data, std::move(options));
}

}  // namespace

int main(int argc, char** argv) {
  // Read first: once an update has replaced the file, /proc/self/exe names
  // the deleted old one.
  auto launch = update::record_launch(argc, argv);
  if (!launch) diag(fmt::format("[update] {}", launch.error().message));
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
#ifdef VELISTRA_HAVE_GTK
    // What a WebDriver adds when it starts the program for the tests.
    if (std::string_view(argv[i]) == "--automation" && shell::gtk::automation_requested()) continue;
#endif
    if (std::string_view(argv[i]) != "--headless") {
      diag(fmt::format("unknown argument: {} (the only option is --headless)", argv[i]));
      return 2;
    }
    headless = true;
  }
  // The data folder is found once, here; everything below gets it handed down.
  const storage::DataFolder data(app::data_dir_from_environment());
  // One instance per data folder: a second start asks the first to show
  // itself and ends here, before it touches the desktop or the stores.
  auto instance = app::InstanceLock::acquire(data);
  if (!instance) return app::kAlreadyRunningExit;
  Restart restart;
  const int code = run_program(headless, data, *instance, launch.value_or(update::LaunchRecord{}), restart);
  if (!restart.requested || !launch) return code;
  instance.reset();  // the new process takes the data folder's lock
  auto again = update::restart_process(*launch);
  diag(fmt::format("[update] {}", again.error().message));
  return 1;
}
