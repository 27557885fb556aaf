#include "app/startup.h"

#include <fmt/format.h>

#include "app/hotkey_bridge.h"
#include "core/diag.h"
#include "storage/macro_store.h"
#include "storage/script_store.h"

namespace velistra::app {

namespace {
class BridgeService final : public Service {
 public:
  BridgeService(state::AppHandle app, state::HotkeyReceiver rx) : bridge_(app, std::move(rx)) {}

 private:
  HotkeyBridgeThread bridge_;
};

void start(const ServiceStarter& starter, state::AppHandle app, RunningServices& services) {
  if (starter) services.add(starter(app));
}
}  // namespace

void startup_services(state::AppHandle app, const StartupOptions& options, RunningServices& services) {
  // Interrupted saves of an earlier run may have left the indexes behind
  // their files; nothing else writes the stores yet.
  for (auto reconcile : {storage::reconcile_macro_store, storage::reconcile_script_store})
    if (auto done = reconcile(); !done) diag(fmt::format("[startup] {}", done.error().message));
  start(options.hooks.start_recorder, app, services);
  engine::load_schedules_into(*app.state.schedules, options.load_schedules);
}

RunningServices setup_app(state::AppHandle app, shell::Shell& shell, state::HotkeyReceiver hotkey_rx,
                          const SetupOptions& options) {
  RunningServices services;
  if (options.icon) {
    if (auto main = shell.window("main")) (void)main->set_icon(*options.icon);
  }
  startup_services(app, options.startup, services);
  start(options.startup.hooks.start_scheduler, app, services);
  services.add(std::make_unique<BridgeService>(app, std::move(hotkey_rx)));
  start(options.startup.hooks.start_mcp_server, app, services);
  return services;
}

}  // namespace velistra::app
