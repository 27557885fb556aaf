#pragma once
// Bringing the program up and down: the setup hook that the shell calls once
// the main window exists, the start-up services it runs, and the services'
// owner, which stops and joins them at the program's end.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "engine/scheduler.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "storage/data_folder.h"

namespace velistra::app {

// A long-lived piece of the program (its threads). Destroying it ends and
// joins them.
class Service {
 public:
  virtual ~Service() = default;
};

// The started services, stopped in the reverse order of their start (the MCP
// server first, the recorder's threads last).
class RunningServices {
 public:
  RunningServices() = default;
  RunningServices(RunningServices&&) = default;
  RunningServices& operator=(RunningServices&& other) noexcept {
    stop_all();
    services_ = std::move(other.services_);
    return *this;
  }
  ~RunningServices() { stop_all(); }

  void add(std::unique_ptr<Service> service) {
    if (service) services_.push_back(std::move(service));
  }
  void stop_all() {
    while (!services_.empty()) services_.pop_back();
  }
  std::size_t size() const { return services_.size(); }

 private:
  std::vector<std::unique_ptr<Service>> services_;
};

// Starts one service; null when there is nothing to own.
using ServiceStarter = std::function<std::unique_ptr<Service>(state::AppHandle app)>;

// The long-lived work of other subsystems; an empty starter is skipped.
struct ServiceHooks {
  // The input-hook thread and the recorder's drain (engine::RecorderThreads).
  ServiceStarter start_recorder;
  // The scheduler's due-time and foreground-window loops over app.state.schedules.
  ServiceStarter start_scheduler;
  // The MCP server (reads mcp_port once when it starts).
  ServiceStarter start_mcp_server;
};

// The start-up state: the settings read from the data folder (defaults when
// that fails), hotkey codes from the stored key names (a name that names no
// key keeps its preset), the saturated mouse-move interval.
state::NewAppState build_app_state(const storage::DataFolder& data);

// The program's own wiring of the hooks above.
ServiceHooks default_service_hooks();

struct StartupOptions {
  ServiceHooks hooks;
  engine::ScheduleLoader load_schedules;  // empty: the data folder's schedule store
};

// Reconciles the macro and script indexes with their files, starts the
// recorder and loads the schedule list. A failed load prints
// "スケジュール読み込みエラー: <message>" and leaves the list empty; start-up
// goes on.
void startup_services(state::AppHandle app, const StartupOptions& options, RunningServices& services);

struct SetupOptions {
  StartupOptions startup;
  std::optional<RgbaImage> icon;  // set on the window "main" when present
};

// The setup hook: icon, start-up services, scheduler, hotkey bridge, MCP
// server. Runs on the main thread; never fails. Gives what it started.
RunningServices setup_app(state::AppHandle app, shell::Shell& shell, state::HotkeyReceiver hotkey_rx,
                          const SetupOptions& options);

}  // namespace velistra::app
