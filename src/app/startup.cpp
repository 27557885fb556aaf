#include "app/startup.h"

#include <fmt/format.h>

#include "core/diag.h"
#include "app/hotkey_bridge.h"
#include "storage/schedule_store.h"

namespace velistra::app {

void startup_services(state::AppHandle app, const StartupOptions& options) {
  if (options.hooks.start_recorder) options.hooks.start_recorder(app);

  auto loaded = options.load_schedules ? options.load_schedules() : storage::load_schedules();
  if (loaded) {
    auto list = app.state.schedules->lock();
    *list = std::move(*loaded);
  } else {
    diag(fmt::format("スケジュール読み込みエラー: {}", loaded.error().message));
  }
}

void setup_app(state::AppHandle app, shell::Shell& shell, state::HotkeyReceiver hotkey_rx,
               const SetupOptions& options) {
  if (options.icon) {
    if (auto main = shell.window("main")) (void)main->set_icon(*options.icon);
  }
  startup_services(app, options.startup);
  if (options.startup.hooks.start_scheduler) options.startup.hooks.start_scheduler(app);
  start_hotkey_bridge(app, std::move(hotkey_rx));
  if (options.startup.hooks.start_mcp_server) options.startup.hooks.start_mcp_server(app);
}

}  // namespace velistra::app
