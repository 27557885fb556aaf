// The program among other processes: a stop signal ends a run cleanly, and a
// second start on the same data folder is turned away. A binary of its own:
// these tests send signals to their own process.
#include "app/instance_lock.h"
#include "app/process_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "app/run.h"
#include "core/diag.h"
#include "platform/sim/sim_desktop.h"
#include "script/executor/store_library.h"
#include "script/parser/parser.h"
#include "script/runs.h"
#include "shell/recording_shell.h"
#include "temp_home.h"

namespace velistra::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A script holds SHIFT down and waits; the signal must end the program and
// let go of the key, as a stop would.
TEST(ProcessWatch, StopSignalsEndTheProgramAndReleaseHeldKeys) {
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    TempHome home;
    auto instance = InstanceLock::acquire(home.folder());
    ASSERT_TRUE(instance);
    platform::sim::SimDesktop desktop;
    platform::SystemClock real_clock;  // the script's wait must not pass in virtual time
    shell::RecordingShell shell;
    DiagCapture diag;
    ProcessWatch watch(shell, *instance);
    RunOptions options;
    options.hooks.start_scheduler = [&](state::AppHandle app) -> std::unique_ptr<Service> {
      script::ScriptRunJob job;
      job.name = "held";
      job.commands = *script::parse_script("KEY_DOWN SHIFT\nWAIT 3600000");
      job.flags = &app.state.script;
      job.sink = &app.events;
      platform::Platform p = app.platform;
      EXPECT_TRUE(script::spawn_script_run(
          std::move(job), script::make_exec_env({p.input, p.cursor, p.hook, p.screen, p.windows, p.clipboard, p.ocr,
                                                 p.dialogs, real_clock},
                                                app.storage)));
      std::thread([&desktop, signo] {
        for (int i = 0; i < 400 && desktop.synth_log().empty(); ++i) std::this_thread::sleep_for(5ms);
        ::kill(::getpid(), signo);
      }).detach();
      return nullptr;
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(shell, desktop.platform(), home.folder(), std::move(options)), 0) << signo;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the signal ended the wait";
    std::vector<platform::sim::SynthInput> log;
    for (const auto& r : desktop.synth_log()) log.push_back(r.input);
    EXPECT_EQ(log, (std::vector<platform::sim::SynthInput>{platform::sim::KeyDown{platform::HookKey::ShiftLeft},
                                                           platform::sim::KeyUp{platform::HookKey::ShiftLeft}}))
        << signo;
    EXPECT_EQ(shell.payloads("script_stopped").size(), 1u);
    const std::string line =
        fmt::format("[app] {} を受け取りました。実行中の処理を止めて終了します", signo == SIGINT    ? "SIGINT"
                                                                                 : signo == SIGTERM ? "SIGTERM"
                                                                                                    : "SIGHUP");
    const auto lines = diag.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  }
}

TEST(InstanceLock, ASecondStartIsRefusedAndShowsTheFirstOnesWindow) {
  TempHome home;
  auto first = InstanceLock::acquire(home.folder());
  ASSERT_TRUE(first);
  EXPECT_GE(first->listen_fd(), 0);
  shell::RecordingShell shell;
  shell::WindowConfig main;
  main.label = "main";
  ASSERT_TRUE(shell.create_window(main));
  ASSERT_TRUE(shell.headless_window("main")->minimize());
  std::optional<ProcessWatch> watch(std::in_place, shell, *first);

  DiagCapture diag;
  EXPECT_FALSE(InstanceLock::acquire(home.folder()));
  EXPECT_EQ(diag.lines(),
            std::vector<std::string>{"velistra は既に起動しています（データフォルダ: " + home.data().string() + "）"});
  // Shown even where the user had minimised it.
  for (int i = 0; i < 400 && shell.headless_window("main")->present_count() == 0; ++i) {
    shell.run_pending();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(shell.headless_window("main")->present_count(), 1);
  EXPECT_FALSE(shell.headless_window("main")->minimized());

  // The lock ends with its holder; the next start is the only one.
  watch.reset();
  first.reset();
  EXPECT_FALSE(fs::exists(home.data() / "velistra.sock"));
  auto next = InstanceLock::acquire(home.folder());
  ASSERT_TRUE(next);
  EXPECT_FALSE(InstanceLock::acquire(home.folder()));
}

}  // namespace
}  // namespace velistra::app
