#pragma once
// Bringing the program up: the setup hook that the shell calls once the main
// window exists, the start-up services it runs first, and the hooks through
// which the engine and the MCP server start their long-lived work.
#include <functional>
#include <optional>
#include <vector>

#include "core/error.h"
#include "state/app_state.h"
#include "core/image.h"
#include "shell/shell.h"

namespace velistra::app {

// The long-lived work of other subsystems. Each hook starts its work detached
// and returns at once; an empty hook is skipped.
struct ServiceHooks {
  // The input-hook thread and the recorder task, at most once per state
  // (the recorder's `hook_started` guards it): engine::start_recorder.
  std::function<void(state::AppHandle app)> start_recorder;
  // The scheduler's due-time and foreground-window loops over app.state.schedules.
  std::function<void(state::AppHandle app)> start_scheduler;
  // The MCP server (reads mcp_port once when it starts).
  std::function<void(state::AppHandle app)> start_mcp_server;
};

// The start-up state: the settings read from disk (defaults when that fails),
// hotkey codes from the stored key names (a name that names no key keeps its
// preset), the saturated mouse-move interval.
state::NewAppState build_app_state();

// The program's own wiring of the hooks above.
ServiceHooks default_service_hooks();

using ScheduleLoader = std::function<Result<std::vector<storage::Schedule>>()>;

struct StartupOptions {
  ServiceHooks hooks;
  ScheduleLoader load_schedules;  // empty: storage's load_schedules
};

// Starts the recorder and loads the schedule list. A failed load prints "スケジュール読み込みエラー: <message>"
// and leaves the list empty; start-up goes on.
void startup_services(state::AppHandle app, const StartupOptions& options);

struct SetupOptions {
  StartupOptions startup;
  std::optional<RgbaImage> icon;  // set on the window "main" when present
};

// The setup hook: icon, start-up services, scheduler, hotkey bridge, MCP
// server. Runs on the main thread; never fails.
void setup_app(state::AppHandle app, shell::Shell& shell, state::HotkeyReceiver hotkey_rx,
               const SetupOptions& options);

}  // namespace velistra::app
