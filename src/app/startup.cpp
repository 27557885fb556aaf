/*
 * Brings the background services up in a fixed order and gives them to the caller in one
 * RunningServices. The stores are reconciled first, then come the recorder, the stored schedules,
 * the scheduler, the hotkey bridge and the MCP server. A failed reconcile is only logged and the
 * start goes on.
 */
#include "app/startup.h"

#include <fmt/format.h>

#include "app/hotkey_bridge.h"
#include "core/diag.h"

namespace velistra::app {

namespace {
class BridgeService final : public Service {
 public:
  BridgeService(state::AppHandle app, state::HotkeyReceiver rx) : bridge_(app, std::move(rx)) {}

 private:
  HotkeyBridgeThread bridge_;
};

void start(const ServiceStarter& starter, state::AppHandle app, RunningServices& services) {
  // An empty hook leaves its service out.
  if (starter) services.add(starter(app));
}
}  // namespace

void startup_services(state::AppHandle app, const StartupOptions& options, RunningServices& services) {
  // Interrupted saves of an earlier run may have left the indexes behind
  // their files; nothing else writes the stores yet.
  for (auto done : {app.storage.macros().reconcile(), app.storage.scripts().reconcile()})
    if (!done) diag(fmt::format("[startup] {}", done.error().message));
  start(options.hooks.start_recorder, app, services);
  const storage::ScheduleStore& schedules = app.storage.schedules();
  // The schedules are loaded here, before setup_app starts the scheduler on the same state.
  engine::load_schedules_into(*app.state.schedules, options.load_schedules
                                                        ? options.load_schedules
                                                        : engine::ScheduleLoader([&] { return schedules.load(); }));
}

RunningServices setup_app(state::AppHandle app, shell::Shell& shell, state::HotkeyReceiver hotkey_rx,
                          const SetupOptions& options) {
  RunningServices services;
  if (options.icon) {
    // A missing main window or a failed icon does not stop the start.
    if (auto main = shell.window("main")) (void)main->set_icon(*options.icon);
  }
  startup_services(app, options.startup, services);
  start(options.startup.hooks.start_scheduler, app, services);
  // The receiver is moved into the bridge, so it serves one setup only.
  services.add(std::make_unique<BridgeService>(app, std::move(hotkey_rx)));
  start(options.startup.hooks.start_mcp_server, app, services);
  return services;
}

}  // namespace velistra::app
