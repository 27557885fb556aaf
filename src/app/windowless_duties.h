#pragma once
// What the main window's page does for runs, done natively when the program
// runs without windows: one execution-log entry for every run that ends (by
// the status rule the runs apply), the target of a due schedule started
// unless something plays, runs or records, and the pause key's toggle of
// the running playback or script.
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/headless/headless_shell.h"
#include "shell/shell.h"
#include "state/app_state.h"

namespace velistra::app {

class WindowlessDuties {
 public:
  // Hears `shell`'s events and the runs' ends until destroyed.
  WindowlessDuties(state::AppHandle app, shell::HeadlessShell& shell);
  ~WindowlessDuties();
  WindowlessDuties(const WindowlessDuties&) = delete;
  WindowlessDuties& operator=(const WindowlessDuties&) = delete;

  // An event sent to every window; called on the sending thread.
  void on_event(std::string_view event, const nlohmann::ordered_json& payload);

 private:
  state::AppHandle app_;
  shell::HeadlessShell& shell_;
};

}  // namespace velistra::app
