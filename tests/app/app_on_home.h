#pragma once
// The program's handle on a simulated desktop, a headless shell and a private
// data folder: what the app tests build their fixtures on.
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "state/app_state.h"
#include "storage/schema/settings.h"
#include "temp_home.h"

namespace velistra::app {

struct AppOnHome {
  TempHome home;
  platform::sim::SimDesktop desktop;
  shell::RecordingShell shell;
  state::NewAppState built = state::new_app_state(storage::AppSettings{});
  state::AppHandle app{*built.state, shell, desktop.platform(), home.folder()};
};

}  // namespace velistra::app
