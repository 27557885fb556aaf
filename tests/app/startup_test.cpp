/*
 * Checks how the program finds its data folder, builds its state, starts its services and ends its
 * main loop. The set-up tests pass an application handle, a recording shell and the hotkey
 * receiver to setup_app, with service starters swapped for small recording ones where the order or
 * the call itself is in question. The run tests go one level up: a scheduler hook posts work to
 * the shell's loop, and that work closes the main window so that run can return. Results are read
 * from the shell's recorded events, the captured diagnostic lines and the simulated desktop's
 * input log.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#endif

#include <fmt/format.h>

#include "core/diag.h"
#include "engine/player.h"
#include "app/data_dir.h"
#include "app/run.h"
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "app_on_home.h"
#include "support/loopback.h"

namespace velistra::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The label is what these tests look windows up by; the other fields keep their defaults.
shell::WindowConfig window(std::string label) {
  shell::WindowConfig c;
  c.label = std::move(label);
  return c;
}

#ifdef _WIN32
// On Windows the data folder is in the user's roaming application data folder.
TEST(DataDir, TheRoamingApplicationDataFolder) {
  // The shell allocates this string and the caller has to release it with CoTaskMemFree.
  PWSTR roaming = nullptr;
  ASSERT_EQ(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming), S_OK);
  // The path takes its own copy of the characters, so the buffer can be released before the
  // comparison.
  const fs::path expected = fs::path(roaming) / "velistra";
  ::CoTaskMemFree(roaming);
  const auto dir = data_dir_from_environment();
  ASSERT_TRUE(dir) << dir.error().message;
  EXPECT_EQ(*dir, expected);
}
#else
// The one place that reads the environment for the data folder: an absolute
// XDG_CONFIG_HOME, else $HOME/.config; a relative value counts as unset.
TEST(DataDir, FoundOnceFromTheEnvironment) {
  // Puts both variables back when the test ends. A failing ASSERT returns from the test body
  // early, and the destructor still runs then, so later tests in this process see the environment
  // they expect.
  struct Saved {
    std::optional<std::string> xdg, home;
    // Copies the value at once, because a later setenv may invalidate the pointer getenv gave.
    // Unset becomes nullopt and stays distinct from a variable set to the empty string.
    static std::optional<std::string> get(const char* name) {
      const char* v = std::getenv(name);
      return v ? std::optional<std::string>(v) : std::nullopt;
    }
    // Nullopt removes the variable, while an empty string sets it to empty, so the table below can
    // test both.
    static void put(const char* name, const std::optional<std::string>& v) {
      if (v)
        ::setenv(name, v->c_str(), 1);
      else
        ::unsetenv(name);
    }
    Saved() : xdg(get("XDG_CONFIG_HOME")), home(get("HOME")) {}
    ~Saved() {
      put("XDG_CONFIG_HOME", xdg);
      put("HOME", home);
    }
  } saved;
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> folder;  // nothing: the failure
  };
  // An empty or relative XDG_CONFIG_HOME falls through to HOME: "relative" with "/h" gives
  // "/h/.config/velistra". A relative HOME is refused too, so "relative" with "relative-home"
  // leaves no folder at all.
  const Case cases[] = {
      {"/x/config", "/h", "/x/config/velistra"},   {"relative", "/h", "/h/.config/velistra"},
      {"", "/h", "/h/.config/velistra"},           {std::nullopt, "/h", "/h/.config/velistra"},
      {"relative", "relative-home", std::nullopt}, {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Saved::put("XDG_CONFIG_HOME", c.xdg);
    Saved::put("HOME", c.home);
    const auto dir = data_dir_from_environment();
    // Names the failing row, for example "relative / /h", since the loop shares its assertions
    // between rows.
    const std::string label = c.xdg.value_or("(unset)") + " / " + c.home.value_or("(unset)");
    if (c.folder) {
      ASSERT_TRUE(dir) << label;
      EXPECT_EQ(*dir, fs::path(*c.folder)) << label;
    } else {
      // An assertion that stops the test, because error() is read on the next line and needs a
      // failed result.
      ASSERT_FALSE(dir) << label;
      EXPECT_EQ(dir.error().message, "設定ディレクトリが取得できませんでした") << label;
    }
  }
}

#endif

TEST(BuildAppState, FirstStartWithoutDataFolderGivesDefaults) {
  // TempHome makes the temporary root but not the data folder below it, so the last check would
  // notice even an empty folder being created.
  TempHome home;
  auto built = app::build_app_state(home.folder());
  auto& r = built.state->recorder;
  EXPECT_EQ(r.record_hotkey_vk, 120u);
  EXPECT_EQ(r.play_hotkey_vk, 116u);
  EXPECT_EQ(r.pause_hotkey_vk, 117u);
  EXPECT_EQ(r.move_interval_ms, 0u);
  EXPECT_EQ(*built.state->settings.lock(), storage::default_settings());
  EXPECT_FALSE(fs::exists(home.data())) << "building the state writes nothing";
}

// The names in the settings and the key codes in the recorder are checked apart. An empty or
// unknown name leaves the recorder's preset code in place, and "F12" becomes 123.
TEST(BuildAppState, HotkeysFromSettingsAndUnknownNamesKeepTheirPreset) {
  TempHome home;
  home.write("settings.json", R"({"record_hotkey": "", "play_hotkey": "F12",
      "pause_hotkey": "no such key", "mouse_move_interval_ms": 99999999999})");
  auto built = app::build_app_state(home.folder());
  auto& r = built.state->recorder;
  EXPECT_EQ(r.record_hotkey_vk, 120u);
  EXPECT_EQ(r.play_hotkey_vk, 123u);
  EXPECT_EQ(r.pause_hotkey_vk, 117u);
  // The interval read from the file, 99999999999, does not fit in 32 bits, so the recorder holds
  // the largest 32-bit value, 4294967295, while the settings below keep the full number.
  EXPECT_EQ(r.move_interval_ms, 4294967295u);
  auto settings = built.state->settings.snapshot();
  EXPECT_EQ(settings.record_hotkey, "") << "the settings keep the names read";
  EXPECT_EQ(settings.pause_hotkey, "no such key");
  EXPECT_EQ(settings.mouse_move_interval_ms, 99999999999ull);
}

// A starter that only notes its call and owns nothing.
template <class F>
ServiceStarter noting(F f) {
  // The callable is copied into the starter, but what it captured by reference is not, so the
  // test's locals must outlive the starter. The null result means there is no service to stop
  // later.
  return [f](state::AppHandle app) -> std::unique_ptr<Service> {
    f(app);
    return nullptr;
  };
}

using Fixture = AppOnHome;

TEST(StartupServices, MissingScheduleFileIsAnEmptyListWithoutALine) {
  Fixture f;
  DiagCapture diag;
  // Declared after the fixture and so destroyed before it: the services go while the state they
  // work on still exists.
  RunningServices services;
  startup_services(f.app, {}, services);
  EXPECT_TRUE(f.app.state.schedules->lock()->empty());
  EXPECT_TRUE(diag.lines().empty());
}

TEST(StartupServices, DamagedScheduleFileGivesOneLineAndStartUpGoesOn) {
  Fixture f;
  f.home.write("schedules.json", "[{not json");
  // The capture has to be in place before setup_app, which is where the schedule file is read.
  DiagCapture diag;
  int scheduler_started = 0;
  SetupOptions options;
  options.startup.hooks.start_scheduler = noting([&](state::AppHandle) { ++scheduler_started; });
  auto services = setup_app(f.app, f.shell, std::move(f.built.hotkey_rx), options);
  // Other lines may be reported during set-up, so only those with the schedule prefix are
  // compared, and the comparison also fails if the error is reported twice.
  auto lines = diag.lines();
  std::vector<std::string> schedule_lines;
  for (const auto& l : lines)
    if (l.starts_with("スケジュール読み込みエラー: ")) schedule_lines.push_back(l);
  EXPECT_EQ(schedule_lines,
            std::vector<std::string>{"スケジュール読み込みエラー: スケジュールファイルの解析に失敗しました"});
  EXPECT_TRUE(f.app.state.schedules->lock()->empty());
  EXPECT_EQ(scheduler_started, 1);
  // Reading the file back shows that the empty list in memory was not saved over the damaged text.
  std::ifstream in(f.home.data() / "schedules.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "[{not json") << "the file stays untouched";
}

TEST(SetupApp, SchedulesAreLoadedBeforeTheSchedulerAndTheBridgeRuns) {
  Fixture f;
  ASSERT_TRUE(f.shell.create_window(window("main")));
  storage::Schedule schedule;
  schedule.id = "6f1c2a34-0000-4000-8000-000000000001";
  // Filled in by the scheduler's starter. The loader supplies one schedule, so a size of 1 proves
  // that the list was stored before the starter ran; the wrong order would leave 0.
  std::size_t seen_by_scheduler = 0;
  std::vector<std::string> order;
  bool mcp_started = false;
  SetupOptions options;
  // One pixel is four bytes, and four different values show up any swap of channels on the way to
  // the window.
  options.icon = RgbaImage{1, 1, {1, 2, 3, 4}};
  options.startup.load_schedules = [&] {
    return Result<std::vector<storage::Schedule>>(std::vector<storage::Schedule>{schedule});
  };
  options.startup.hooks.start_recorder = noting([&](state::AppHandle) { order.push_back("recorder"); });
  options.startup.hooks.start_scheduler = noting([&](state::AppHandle app) {
    seen_by_scheduler = app.state.schedules->lock()->size();
    order.push_back("scheduler");
  });
  options.startup.hooks.start_mcp_server = noting([&](state::AppHandle) {
    mcp_started = true;
    order.push_back("mcp");
  });
  // This sender feeds the receiver that is moved into setup_app on the next line, so an action
  // sent here takes the same path as a real hotkey.
  state::HotkeySender tx = f.app.state.recorder.hotkey_tx;
  auto services = setup_app(f.app, f.shell, std::move(f.built.hotkey_rx), options);

  EXPECT_EQ(seen_by_scheduler, 1u);
  EXPECT_EQ(order, (std::vector<std::string>{"recorder", "scheduler", "mcp"}));
  EXPECT_TRUE(mcp_started);
  ASSERT_TRUE(f.shell.headless_window("main")->icon());
  EXPECT_EQ(f.shell.headless_window("main")->icon()->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  // The event may arrive after send returns, so the loop polls up to 400 times at 5 ms, about two
  // seconds, and stops at the first arrival.
  tx.send(state::HotkeyAction::Play);
  for (int i = 0; i < 400 && f.shell.payloads("playback_toggle_requested").empty(); ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(f.shell.payloads("playback_toggle_requested").size(), 1u);
}

TEST(SetupApp, HotkeysTravelFromTheHookThroughTheBridgeToThePage) {
  TempHome home;
  // The handle refers to the objects declared before it, and services comes last. Destruction runs
  // the other way round, so the services end before the state, shell and desktop they use.
  auto desktop = std::make_unique<platform::sim::SimDesktop>();
  auto shell = std::make_unique<shell::RecordingShell>();
  auto built = std::make_unique<state::NewAppState>(state::new_app_state(storage::AppSettings{}));
  state::AppHandle app{*built->state, *shell, desktop->platform(), home.folder()};
  SetupOptions options;
  options.startup.hooks = default_service_hooks();
  options.startup.hooks.start_mcp_server = nullptr;  // no port in a unit test
  auto services = setup_app(app, *shell, std::move(built->hotkey_rx), options);
  // A key pressed before the hook listens could be lost, so the input waits for the hook.
  for (int i = 0; i < 400 && !desktop->hook_listening(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(desktop->hook_listening());

  platform::HookEvent press;
  press.type = platform::HookEvent::Type::KeyPressed;
  press.key = platform::HookKey::F5;
  desktop->user_input(press);
  press.key = platform::HookKey::F9;
  desktop->user_input(press);
  // Our own played-back F5 reaches the hook marked injected: no hotkey.
  ASSERT_TRUE(desktop->platform().input.key_down(platform::HookKey::F5));
  press.key = platform::HookKey::F6;  // the last press: once it shows, all have been handled
  desktop->user_input(press);
  ASSERT_TRUE(desktop->flush_hook());
  for (int i = 0; i < 400 && shell->payloads("pause_toggle_requested").empty(); ++i) std::this_thread::sleep_for(5ms);
  // The list is compared whole and in order. Four key presses reach the desktop, F5, F9, the
  // injected F5 and F6, but just three events may appear; a second playback request would reveal
  // that the injected key was taken for a hotkey.
  std::vector<std::string> names;
  for (const auto& e : shell->events()) names.push_back(e.event);
  EXPECT_EQ(names, (std::vector<std::string>{"playback_toggle_requested", "recording_toggle_requested",
                                             "pause_toggle_requested"}));
}

// The icon is meant for the window labelled "main". With just "other" open, set-up must neither
// put it there nor stop before the scheduler.
TEST(SetupApp, WithoutAMainWindowNoIconIsSetAndStartUpGoesOn) {
  Fixture f;
  ASSERT_TRUE(f.shell.create_window(window("other")));
  SetupOptions options;
  options.icon = RgbaImage{1, 1, {0, 0, 0, 255}};
  bool scheduler = false;
  options.startup.hooks.start_scheduler = noting([&](state::AppHandle) { scheduler = true; });
  auto services = setup_app(f.app, f.shell, std::move(f.built.hotkey_rx), options);
  EXPECT_FALSE(f.shell.headless_window("other")->icon());
  EXPECT_TRUE(scheduler);
}

TEST(Run, OpensTheMainWindowServesCommandsAndEndsWithTheLoop) {
  TempHome home;
  platform::sim::SimDesktop desktop;
  shell::RecordingShell shell;
  RunOptions options;
  std::optional<shell::RecordingShell::Reply> reply;
  bool setup_ran = false;
  // The starter runs inside run, before the loop serves posted work, which makes it the place to
  // queue what the loop shall do.
  options.hooks.start_scheduler = noting([&](state::AppHandle) {
    setup_ran = true;
    // The posted lambda copies this handle because the local ends with the starter, before the
    // loop gets to the lambda. What it captures by reference belongs to the test body and lives
    // until run has returned.
    auto main = shell.window("main");
    ASSERT_TRUE(main);
    // Ask the dispatcher something from the loop, then close the last window.
    shell.post([&, main] {
      // Waiting here holds up the loop itself, so the command has to be answered without the loop
      // turning.
      reply = shell.invoke("open_accessibility_settings").reply.get();
      (void)main->close();
    });
  });
  EXPECT_EQ(run(shell, desktop.platform(), home.folder(), std::move(options)), 0);
  EXPECT_TRUE(setup_ran);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "null");
  auto config = shell.headless_window("main");
  EXPECT_EQ(config, nullptr) << "closed";
}

// The end of the loop stops every service and run and joins their threads:
// run returns with nothing of its own still running, and a playback that
// was holding a key has let go of it.
TEST(Run, EndsByStoppingAndJoiningWhatItStarted) {
  TempHome home;
  // Written to the settings so that the test knows which port the server binds and can probe it
  // during and after the run.
  const std::uint16_t port = loopback::free_port();
  home.write("settings.json", fmt::format(R"({{"mcp_port": {}}})", port));
  platform::sim::SimDesktop desktop;
  platform::SystemClock real_clock;  // the playback's wait must not pass in virtual time
  shell::RecordingShell shell;
  RunOptions options;
  options.hooks = default_service_hooks();
  bool listening_during_run = false;
  std::chrono::steady_clock::time_point closed_at;
  // The original starter is copied into base while the lambda is being created, before the
  // assignment replaces it. Calling options.hooks.start_scheduler from inside instead would call
  // this wrapper again.
  options.hooks.start_scheduler = [&, base = options.hooks.start_scheduler](state::AppHandle app) {
    auto scheduler = base(app);
    engine::PlaybackJob job;
    // The long delay before the key-up keeps the playback waiting with key 0x41 held down. The
    // KeyA release in the log below must therefore come from stopping the run, not from reaching
    // the second event.
    job.events = {storage::MacroEvent::KeyDown{0, 0x41}, storage::MacroEvent::KeyUp{3'600'000, 0x41}};
    job.total = 2;
    job.flags = &app.state.player;
    job.sink = &app.events;
    EXPECT_TRUE(engine::spawn_playback(std::move(job), {app.platform.input, app.platform.cursor, real_clock, {}}));
    shell.post([&] {
      // A loaded machine may take a while to bind; the end is timed from the close.
      const auto give_up = std::chrono::steady_clock::now() + 30s;
      while (!(desktop.hook_listening() && !loopback::port_is_free(port)) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
      // Checked again, because the loop above also ends when its time is up.
      listening_during_run = desktop.hook_listening() && !loopback::port_is_free(port);
      closed_at = std::chrono::steady_clock::now();
      (void)shell.window("main")->close();
    });
    // Handing the service back gives run ownership of it, so that it is stopped with the others.
    return scheduler;
  };
  EXPECT_EQ(run(shell, desktop.platform(), home.folder(), std::move(options)), 0);
  // Far shorter than the playback's remaining wait, so a join that let the wait run out would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 10s);
  EXPECT_TRUE(listening_during_run);
  EXPECT_FALSE(desktop.hook_listening());
  EXPECT_TRUE(loopback::port_is_free(port));
  std::vector<platform::sim::SynthInput> log;
  for (const auto& r : desktop.synth_log()) log.push_back(r.input);
  EXPECT_EQ(log, (std::vector<platform::sim::SynthInput>{platform::sim::KeyDown{platform::HookKey::KeyA},
                                                         platform::sim::KeyUp{platform::HookKey::KeyA}}));
  EXPECT_EQ(shell.payloads("playback_stopped").size(), 1u);
}

TEST(Run, AFailedContextEndsWithCode101AndALine) {
  TempHome home;
  platform::sim::SimDesktop desktop;
  shell::RecordingShell shell;
  RunOptions options;
  // The failure comes before any window exists: its text must end up in the diagnostic line, the
  // exit code must be 101 and the shell must have no window labels.
  options.build_window_setup = [] { return Result<WindowSetup>(fail("bad config")); };
  DiagCapture diag;
  EXPECT_EQ(run(shell, desktop.platform(), home.folder(), std::move(options)), 101);
  EXPECT_EQ(diag.lines(),
            std::vector<std::string>{"the generated application context failed during its creation: bad config"});
  EXPECT_TRUE(shell.window_labels().empty());
}

TEST(Run, BigStackThreadRuns) {
  bool ran = false;
  // The flag is read straight after this call without further synchronisation, so the call must
  // not return before the function has finished.
  ASSERT_TRUE(run_on_big_stack(8 * 1024 * 1024, [&] {
    // Volatile keeps the compiler from dropping the array, and writing its first and last bytes
    // touches both ends of the 4 MiB within the 8 MiB asked for.
    volatile char big[4 * 1024 * 1024];  // would overflow a small stack
    big[0] = 1;
    big[sizeof big - 1] = 1;
    ran = big[0] == 1;
  }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace velistra::app
