#include "app/run.h"

#include <pthread.h>

#include <memory>

#include <fmt/format.h>

#include "core/diag.h"
#include "core/ending.h"
#include "app/dispatcher.h"
#include "app/shell_commands.h"
#include "app/all_commands.h"
#include "app/windowless_duties.h"
#include "engine/keymap.h"
#include "state/event_names.h"
#include "state/event_sink.h"
#include "storage/data_folder.h"

namespace velistra::app {

namespace {
constexpr std::size_t kWindowSetupStack = 8 * 1024 * 1024;
constexpr int kFatalExit = 101;

int fatal(std::string_view message) {
  diag(message);
  return kFatalExit;
}
}  // namespace

WindowSetup default_window_setup() {
  shell::WindowConfig main;
  main.label = "main";
  main.title = "velistra";
  main.url = "index.html";
  main.width = 900;
  main.height = 600;
  main.min_width = 700;
  main.min_height = 500;
  main.resizable = true;
  main.decorations = false;
  return WindowSetup{{main}, std::nullopt};
}

Status run_on_big_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return fail("unable to create thread with 8MiB stack");
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto* job = new std::function<void()>(work);
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
        try {
          (*fn)();
        } catch (...) {
          // The work reports through what it captured; an escape must not end the process here.
        }
        return nullptr;
      },
      job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete job;
    return fail("unable to create thread with 8MiB stack");
  }
  pthread_join(thread, nullptr);
  return {};
}

void shut_down(state::AppState& state, platform::Platform platform, RunningServices& services,
               core::TaskPool& workers) {
  // Transfers still running (an update download, a script's HTTP_GET) give up.
  request_program_end();
  // No new run can start once the MCP server and the command workers are gone.
  services.stop_all();
  workers.join();
  state.player.request_stop();
  state.script.request_stop();
  // A run waiting on a prompt sees it cancelled; later prompts return at once.
  platform.dialogs.shut_down();
  state.player.join();
  state.script.join();
}

int run(shell::Shell& shell, platform::Platform platform, const storage::DataFolder& data, RunOptions options) {
  auto built = build_app_state(data);
  state::AppHandle app{*built.state, shell, platform, data};

  commands::CommandRegistry registry;
  if (auto s = register_all_commands(registry); !s) return fatal(fmt::format("[startup] {}", s.error().message));
  core::TaskPool workers(options.worker_threads);
  Dispatcher dispatcher(app, shell, std::move(registry), workers);
  shell.set_invoke_handler(dispatcher.handler());
  // A hotkey our own synthesis pressed into one of our windows (a played-back
  // record key, say) is not the user's: the page never sees it, as the hook
  // never takes it for a hotkey.
  shell.set_key_filter([app](std::uint32_t native_code) {
    const auto key = app.platform.input.own_key_press(native_code);
    if (!key) return false;
    const std::uint32_t vk = engine::key_to_vk(*key);
    const auto& r = app.state.recorder;
    return vk != 0 && (vk == r.record_hotkey_vk || vk == r.play_hotkey_vk || vk == r.pause_hotkey_vk);
  });
  RunningServices services;
  // Declared before the ending below, so a run that a signal stops is still logged.
  std::unique_ptr<WindowlessDuties> duties;
  if (options.windowless) duties = std::make_unique<WindowlessDuties>(app, std::move(*options.windowless));
  // Whatever way run is left, nothing it started outlives it.
  struct Ending {
    shell::Shell& shell;
    const storage::DataFolder& data;
    std::function<void()> finish;
    ~Ending() {
      shell.set_invoke_handler(nullptr);
      shell.set_key_filter(nullptr);
      finish();
      data.changes().listen(nullptr);
    }
  } ending{shell, data, [&] { shut_down(app.state, platform, services, workers); }};
  // The windows follow every change to the stores made elsewhere.
  data.changes().listen([&shell](storage::StoreKind kind) { tell_data_changed(shell, storage::store_name(kind)); });

  Result<WindowSetup> windows = fail("no window setup was built");
  auto builder = options.build_window_setup
                     ? options.build_window_setup
                     : std::function<Result<WindowSetup>()>([] { return default_window_setup(); });
  if (auto s = run_on_big_stack(kWindowSetupStack, [&] { windows = builder(); }); !s) return fatal(s.error().message);
  if (!windows)
    return fatal(
        fmt::format("the generated application context failed during its creation: {}", windows.error().message));

  SetupOptions setup;
  setup.startup.hooks = std::move(options.hooks);
  setup.startup.load_schedules = std::move(options.load_schedules);
  setup.icon = windows->icon;
  auto ran = shell.run(windows->windows, [&] { services = setup_app(app, shell, std::move(built.hotkey_rx), setup); });
  if (!ran) return fatal(fmt::format("アプリケーションの起動に失敗しました: {}", ran.error().message));
  return *ran;
}

}  // namespace velistra::app
