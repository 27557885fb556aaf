#pragma once
// The GTK shell on the test's own display, with the program's dispatcher over
// the simulated desktop. The shell's loop runs on the test's main thread; the
// test body runs on a thread of its own and drives the pages from there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "app/all_commands.h"
#include "state/app_state.h"
#include "support/eventually.h"
#include "platform/sim/sim_desktop.h"
#include "shell/gtk/gtk_shell.h"
#include "storage/temp_data_dir.h"

namespace velistra::shell::gtk::testing {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The main window and the mini player exactly as the program opens them.
WindowConfig main_window();
WindowConfig mini_player_window();
// A window of `label` showing `url` (an application path or a full address).
WindowConfig page_window(std::string label, std::string url = "index.html?manual");

class Harness {
 public:
  // `facilities`: what the update, restart and open operations call (null: the stubs).
  explicit Harness(std::filesystem::path web_data = {}, std::unique_ptr<Facilities> facilities = nullptr);
  ~Harness();

  GtkShell& shell() { return *shell_; }
  state::AppHandle& app() { return *app_; }
  app::Dispatcher& dispatcher() { return *dispatcher_; }

  // Opens `windows`, runs `body` on its own thread and ends the shell when it
  // returns (or when the shell ends first). Gives run's exit code.
  int run(std::vector<WindowConfig> windows, const std::function<void()>& body);

  // Any thread: the value of an async function body run in a window's page
  // ("return await __velistra.invoke('x')"), or the text it threw.
  Result<Json> eval(const std::string& label, const std::string& body);
  // Polls a page expression until it is true.
  bool until(const std::string& label, const std::string& expression, std::chrono::milliseconds timeout = 20s);
  // Waits until the window's page has loaded and its bridge exists (a
  // loaded machine may take long to start a web process).
  bool page_loaded(const std::string& label);

  // X11 id of a window ("0x..." for xdotool and xprop), or "" when none.
  std::string xid(const std::string& label);

 private:
  storage::testing::TempDataDir dir_;
  std::filesystem::path web_data_;
  platform::sim::SimDesktop desktop_;
  std::unique_ptr<GtkShell> shell_;
  state::NewAppState built_ = state::new_app_state(storage::AppSettings{});
  std::optional<state::AppHandle> app_;
  std::unique_ptr<core::TaskPool> pool_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

// Runs a command line and gives its standard output ("" when it fails).
std::string sh(const std::string& command);
// Polls `pred` until it holds, every 50 ms: the conditions here ask the X
// server or a page.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
  return test_support::eventually(pred, timeout, test_support::Sleep{std::chrono::milliseconds(50)});
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};
// The window's position and size as the X server has them.
Geometry geometry(const std::string& xid);
// An X property of a window as xprop prints it.
std::string xprop(const std::string& xid, const std::string& property);

}  // namespace velistra::shell::gtk::testing
