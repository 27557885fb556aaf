#pragma once
// The real dispatcher with every registered handler over the simulated
// desktop, the headless shell and a temporary data folder.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "app/all_commands.h"
#include "core/task_pool.h"
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "storage/temp_data_dir.h"
#include "support/eventually.h"

namespace velistra::commands::testing {

using nlohmann::json;
using platform::sim::VirtualClock;

struct Reply {
  bool ok = false;
  std::string text;
  json value() const { return json::parse(text); }
};

class CommandFixture {
 public:
  explicit CommandFixture(VirtualClock::Mode mode = VirtualClock::Mode::Auto)
      : desktop_({1280, 720}, mode), app_{*built_.state, shell_, desktop_.platform(), dir_.folder()} {
    commands::CommandRegistry registry;
    if (!app::register_all_commands(registry)) std::abort();
    dispatcher_ = std::make_unique<app::Dispatcher>(app_, shell_, std::move(registry), pool_);
    shell_.set_invoke_handler(dispatcher_->handler());
  }
  ~CommandFixture() {
    // Runs must end before the state and the desktop go.
    state().player.request_stop();
    state().script.request_stop();
    for (int i = 0; i < 2000 && (state().player.running || state().script.running); ++i) {
      clock().advance(std::chrono::milliseconds(50));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A run sends its last event just after clearing its flag: its thread has
    // returned once joined.
    if (!state().player.running) state().player.join();
    if (!state().script.running) state().script.join();
  }

  Reply call(std::string command, json args = json::object()) {
    auto invoked = shell_.invoke(std::move(command), std::move(args));
    auto reply = invoked.reply.get();
    return Reply{reply.ok, reply.text};
  }
  // Sends without waiting for the reply.
  std::shared_future<shell::RecordingShell::Reply> send(std::string command, json args = json::object()) {
    return shell_.invoke(std::move(command), std::move(args)).reply;
  }

  // Waits (real time, bounded) until `done` holds.
  template <class F>
  static bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return test_support::eventually(done, limit, test_support::Sleep{std::chrono::milliseconds(1)});
  }

  state::AppState& state() { return *built_.state; }
  platform::sim::SimDesktop& desktop() { return desktop_; }
  VirtualClock& clock() { return desktop_.clock(); }
  shell::RecordingShell& shell() { return shell_; }
  const storage::testing::TempDataDir& dir() const { return dir_; }
  const storage::DataFolder& storage() const { return dir_.folder(); }

 private:
  storage::testing::TempDataDir dir_;
  platform::sim::SimDesktop desktop_;
  shell::RecordingShell shell_;
  state::NewAppState built_ = state::new_app_state(storage::AppSettings{});
  state::AppHandle app_;
  core::TaskPool pool_{8};
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace velistra::commands::testing
