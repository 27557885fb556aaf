// The program on Windows: the web UI in a browser's app window, served over
// the loopback page bridge, and the notification-area icon, which stays when
// the window closes ("velistra を開く" brings it back, "終了" ends the
// program). `--headless` runs without windows, as does a start whose bridge
// cannot listen. Agents reach the program through the MCP server either way.
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "app/data_dir.h"
#include "app/instance_lock.h"
#include "app/process_watch.h"
#include "app/run.h"
#include "core/diag.h"
#include "core/os/win32.h"
#include "main/win32/program_version.h"
#include "mcp/service.h"
#include "platform/win32/win32_platform.h"
#include "velistra_ui_pages.h"
#include "shell/browser/browser_host.h"
#include "shell/browser/browser_shell.h"
#include "shell/headless/headless_shell.h"
#include "shell/tray/tray_icon.h"
#include "update/updater.h"

namespace {

using namespace velistra;

// Shown once, at the first start: how this build is used.
constexpr std::string_view kFirstStartTitle = "velistra";
constexpr std::string_view kFirstStartText = "ウィンドウは通知領域のアイコンの「velistra を開く」から開けます。";
constexpr std::string_view kFirstStartTextWindowless =
    "この版はウィンドウなしで動いています。AI エージェントからは MCP で操作できます。";

// How long `--quit` waits for the running copy: it stops its runs and lets
// go of what they hold first.
constexpr std::chrono::seconds kQuitDeadline{30};

// The icon's tooltip: where agents connect, once the server has bound.
std::string mcp_tooltip(const Result<std::uint16_t>* bound, std::uint16_t requested) {
  if (!bound) return "velistra\nMCP サーバーを起動しています";
  if (!*bound) return fmt::format("velistra\nMCP: ポート{}を使用できません", requested);
  return fmt::format("velistra\nMCP: http://127.0.0.1:{}/mcp", **bound);
}

// The MCP server as app starts it, telling the icon which port it bound.
class McpWithTooltip final : public app::Service {
 public:
  McpWithTooltip(state::AppHandle app, shell::tray::TrayIcon* tray) {
    const std::uint16_t requested = app.state.settings.lock()->mcp_port;
    service_ = std::make_unique<mcp::McpService>(app, [tray, requested](const Result<std::uint16_t>& bound) {
      if (tray) tray->set_tooltip(mcp_tooltip(&bound, requested));
    });
    service_->start();
  }

 private:
  std::unique_ptr<mcp::McpService> service_;
};

// The update facility's operations, as the page calls them. The verified
// installer replaces the program: once it has started, the program ends as
// "Quit" ends it (code 0), and the installer starts the new one.
std::map<std::string, shell::browser::BrowserShellOptions::ProgramOperation, std::less<>> update_operations() {
  using Json = nlohmann::ordered_json;
  using Emit = shell::browser::BrowserShellOptions::Emit;
  update::UpdaterOptions options;
  // The version this executable was built as (its resources say the same).
  options.current_version = std::string(program_version());
  if (auto s = update::apply_test_settings(options); !s) diag(fmt::format("[update] {}", s.error().message));
  auto updater = std::make_shared<update::Updater>(std::move(options));
  return {
      {"updater:check",
       [updater](const nlohmann::json&, const Emit&) -> Result<Json> {
         auto offer = updater->check();
         if (!offer) return std::unexpected(offer.error());
         if (!*offer) return Json(nullptr);
         Json out = {{"version", (*offer)->version}};
         out["body"] = (*offer)->notes ? Json(*(*offer)->notes) : Json(nullptr);
         out["date"] = (*offer)->pub_date ? Json(*(*offer)->pub_date) : Json(nullptr);
         out["canInstall"] = updater->can_install();
         return out;
       }},
      {"updater:download-and-install",
       [updater](const nlohmann::json&, const Emit& emit) -> Result<Json> {
         auto s = updater->download_and_install(
             [&emit](const update::DownloadEvent& e) { emit("updater://progress", update::progress_payload(e)); });
         if (!s) return std::unexpected(s.error());
         app::request_stop("更新のインストーラーからの終了要求");
         return Json(nullptr);
       }},
  };
}

// The browser shell, or nothing when its bridge cannot listen.
std::unique_ptr<shell::browser::BrowserShell> open_browser_shell(const storage::DataFolder& data) {
  shell::browser::BrowserShellOptions options;
  options.pages = velistra_ui_pages::files();
  options.host = shell::browser::make_platform_browser_host();
  if (data.root()) options.page_state = *data.root() / L"browser-page.json";
  options.program_operations = update_operations();
  // The icon stays, and reopens the window.
  options.quit_when_main_closes = false;
  auto opened = shell::browser::BrowserShell::open(std::move(options));
  if (opened) return std::move(*opened);
  diag(fmt::format("[shell] {}: running without windows", opened.error().message));
  return nullptr;
}

// "velistra を開く": the main window raised when it is open, else opened anew.
void open_main_window(shell::Shell& shell) {
  shell.post([&shell] {
    if (auto main = shell.window("main")) {
      if (main->present()) return;
    }
    for (const auto& config : app::default_window_setup().windows) {
      if (config.label != "main") continue;
      if (auto opened = shell.create_window(config); !opened)
        diag(fmt::format("[shell] the main window did not open: {}", opened.error().message));
    }
  });
}

int run_program(const storage::DataFolder& data, const app::InstanceLock& instance, bool headless, bool first_start) {
  auto backend = platform::win32::open_win32_platform();
  std::unique_ptr<shell::browser::BrowserShell> browser = headless ? nullptr : open_browser_shell(data);
  std::unique_ptr<shell::HeadlessShell> windowless = browser ? nullptr : std::make_unique<shell::HeadlessShell>();
  shell::Shell& shell = browser ? static_cast<shell::Shell&>(*browser) : *windowless;
  // Before the icon, whose "終了" it serves; destroyed before the shell.
  app::ProcessWatch watch(shell, instance);

  shell::tray::TrayOptions tray_options;
  tray_options.tooltip = mcp_tooltip(nullptr, 0);
  if (data.root()) tray_options.data_folder = *data.root();
  if (browser) tray_options.open_window = [&shell] { open_main_window(shell); };
  // As a stop signal does: run stops the runs, which let go of what they hold.
  tray_options.quit = [](shell::tray::TrayOptions::Quit why) {
    app::request_stop(why == shell::tray::TrayOptions::Quit::Menu ? "「終了」メニュー" : "WM_ENDSESSION");
  };
  if (first_start)
    tray_options.balloon = shell::tray::Balloon{std::string(kFirstStartTitle),
                                                std::string(browser ? kFirstStartText : kFirstStartTextWindowless)};
  std::unique_ptr<shell::tray::TrayIcon> tray;
  if (auto opened = shell::tray::TrayIcon::open(std::move(tray_options)))
    tray = std::move(*opened);
  else
    diag(fmt::format("[tray] {}: running without the notification-area icon", opened.error().message));

  app::RunOptions options;
  options.hooks = app::default_service_hooks();
  options.hooks.start_mcp_server = [tray = tray.get()](state::AppHandle app) -> std::unique_ptr<app::Service> {
    return std::make_unique<McpWithTooltip>(app, tray);
  };
  // Whoever has no main page connected logs the runs and starts the schedules.
  options.windowless =
      browser ? app::WindowlessDuties::seam_of_pages(*browser) : app::WindowlessDuties::seam_of(*windowless);
  const int code = app::run(shell, backend->platform(), data, std::move(options));
  // A session's end waits for this before it lets the system end the process.
  if (tray) tray->program_ended();
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The diagnostics are UTF-8 lines; the C runtime's text mode would add a
  // carriage return to each.
  _setmode(_fileno(stderr), _O_BINARY);
  bool headless = false;
  bool quit = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    if (arg == L"--headless") {
      headless = true;
    } else if (arg == L"--quit") {
      quit = true;
    } else {
      diag(fmt::format("unknown argument: {} (the options are --headless and --quit)", os::narrow(argv[i])));
      return 2;
    }
  }
  // The uninstaller's and the installer's: the running copy ends, and this
  // start waits until its lock is free (code 0), else ends with code 1.
  if (quit) {
    if (headless) {
      diag("--quit takes no other option");
      return 2;
    }
    const storage::DataFolder data(app::data_dir_from_environment());
    return app::quit_running_instance(data, kQuitDeadline) ? 0 : app::kAlreadyRunningExit;
  }
  auto dir = app::data_dir_from_environment();
  // A folder that is not there yet means that this is the first start.
  std::error_code ec;
  const bool first_start = dir && !std::filesystem::exists(*dir, ec) && !ec;
  // The data folder is found once, here; everything below gets it handed down.
  const storage::DataFolder data(std::move(dir));
  // One instance per data folder: a second start ends here, before it
  // touches the desktop or the stores.
  auto instance = app::InstanceLock::acquire(data);
  if (!instance) return app::kAlreadyRunningExit;
  return run_program(data, *instance, headless, first_start);
}
