#pragma once
// The program as the MCP tools reach it, for the tool and server tests: the
// real stores on a temporary data folder, the real parser and runners, the
// simulated desktop, a recording shell and a fresh application state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/tools.h"
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "state/app_state.h"
#include "storage/data_folder.h"
#include "storage/temp_data_dir.h"

namespace velistra::mcp::testing {

class TestProgram {
 public:
  // Which clock the handle's platform has: real time for runs, whose
  // threads the virtual clock does not know; the desktop's virtual clock
  // for waits that only watch the run flags.
  enum class Time { Real, Virtual };

  explicit TestProgram(Time time = Time::Real, platform::Size screen = {800, 600})
      : desktop(screen),
        app{*built_.state, shell,
            with_clock(desktop.platform(),
                       time == Time::Real ? static_cast<platform::Clock&>(real_clock_) : desktop.clock()),
            dir.folder()} {}
  ~TestProgram() {
    app.state.player.request_stop();
    app.state.script.request_stop();
    app.state.player.join();
    app.state.script.join();
  }
  TestProgram(const TestProgram&) = delete;
  TestProgram& operator=(const TestProgram&) = delete;

  const storage::DataFolder& storage() const { return dir.folder(); }
  std::filesystem::path data() const { return dir.data(); }

  // The data folder becomes a copy of `folder`.
  void copy_data_from(const std::filesystem::path& folder) const {
    std::filesystem::create_directories(data());
    std::filesystem::copy(folder, data(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }

  Result<nlohmann::json> call(const std::string& tool, const nlohmann::json& args = nlohmann::json::object()) const {
    return call_tool(app, tool, args);
  }
  // The reply's one text, or "ERR:" and the error text.
  std::string run(const std::string& tool, const nlohmann::json& args = nlohmann::json::object()) const {
    auto r = call(tool, args);
    if (!r) return "ERR:" + r.error().message;
    EXPECT_EQ(r->size(), 1u);
    const nlohmann::json& item = (*r)["content"].at(0);
    EXPECT_EQ(item["type"], "text");
    return item["text"].get<std::string>();
  }

  // Saved through the stores with these ids; the store stamps each save, so
  // an index lists the last added first.
  void add_macro(const std::string& id, const std::string& name, std::vector<storage::MacroEvent> events = {},
                 std::string description = "") {
    storage::MacroData m = storage::new_macro_data(name);
    m.id = id;
    m.description = std::move(description);
    m.events = std::move(events);
    ASSERT_TRUE(storage().macros().save_file(m));
  }
  void add_script(const std::string& id, const std::string& name, const std::string& content) {
    storage::ScriptData s = storage::new_script_data(name, content);
    s.id = id;
    ASSERT_TRUE(storage().scripts().save_file(s));
  }

  // Waits for the runs going on to end (real time), at most `limit`.
  bool runs_end(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (app.state.player.running || app.state.script.running) {
      if (std::chrono::steady_clock::now() > until) return false;
      real_clock_.sleep_for(std::chrono::milliseconds(5));
    }
    app.state.player.join();
    app.state.script.join();
    return true;
  }

  storage::testing::TempDataDir dir;
  platform::sim::SimDesktop desktop;
  shell::RecordingShell shell;

 private:
  static platform::Platform with_clock(platform::Platform p, platform::Clock& clock) {
    return {p.input, p.cursor, p.hook, p.screen, p.windows, p.clipboard, p.ocr, p.dialogs, clock};
  }

  platform::SystemClock real_clock_;
  state::NewAppState built_ = state::new_app_state(storage::AppSettings{});

 public:
  state::AppHandle app;
};

}  // namespace velistra::mcp::testing
