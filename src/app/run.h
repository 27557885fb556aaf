#pragma once
// The run function: builds the state, installs the dispatcher and the setup
// hook on the window shell, and runs the event loop until the last window
// has closed.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "app/startup.h"
#include "app/windowless_duties.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace velistra::shell {
class HeadlessShell;
}

namespace velistra::app {

// What the shell needs to open the program's windows.
struct WindowSetup {
  std::vector<shell::WindowConfig> windows;
  std::optional<RgbaImage> icon;
};

// The built-in configuration: the main window, 900 by 600, at least 700 by
// 500, without the system frame.
WindowSetup default_window_setup();

struct RunOptions {
  // Empty: default_window_setup. A failure ends the program with exit code 101.
  std::function<Result<WindowSetup>()> build_window_setup;
  ServiceHooks hooks;                     // the program passes default_service_hooks()
  engine::ScheduleLoader load_schedules;  // empty: the data folder's schedule store
  std::size_t worker_threads = 8;
  // Where a run may have no main page (no windows, or its window closed):
  // WindowlessDuties writes the log and starts the schedules while there is
  // none. Empty: the page always does.
  std::optional<WindowlessDuties::Seam> windowless;
};

// Runs `work` on a thread with a stack of `stack_bytes` and waits for it.
Status run_on_big_stack(std::size_t stack_bytes, const std::function<void()>& work);

// Runs the program on the data folder `data`, which outlives the call. Gives
// the process exit code: 0 after the loop ended, 101 after a fatal start-up
// failure (with a line on stderr). Before it returns, it stops and
// joins everything it started, in this order: the services (the MCP server,
// the hotkey bridge, the scheduler, the recorder's threads), the command
// workers (queued calls still finish), then the runs, stopped like a stop
// so that they release what they hold (open dialogs are closed first).
int run(shell::Shell& shell, platform::Platform platform, const storage::DataFolder& data, RunOptions options);

}  // namespace velistra::app
