#pragma once
// One subject's handlers called directly, without the dispatcher, over the
// simulated desktop, the headless shell and a temporary data folder.
#include <string>

#include <nlohmann/json.hpp>

#include "state/app_state.h"
#include "commands/registry.h"
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "storage/temp_data_dir.h"

namespace velistra::commands::testing {

struct HandlerHost {
  storage::testing::TempDataDir dir;
  platform::sim::SimDesktop desktop;
  shell::RecordingShell shell;
  state::NewAppState built = state::new_app_state(storage::AppSettings{});
  state::AppHandle app{*built.state, shell, desktop.platform(), dir.folder()};
  commands::CommandRegistry registry;

  HandlerHost() = default;
  explicit HandlerHost(platform::Size screen) : desktop(screen) {}

  const storage::DataFolder& storage() const { return dir.folder(); }

  Result<std::string> call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return call_on(app, name, std::move(args));
  }
  // As call, through another handle (one on another data folder, say).
  Result<std::string> call_on(const state::AppHandle& on, const std::string& name,
                              nlohmann::json args = nlohmann::json::object()) {
    commands::CommandCall c(name, std::move(args), false, "main", on, shell);
    auto r = (*registry.find(name))(c);
    if (!r) return std::unexpected(r.error());
    return r->text;
  }
};

}  // namespace velistra::commands::testing
