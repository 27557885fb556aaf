#pragma once
// The shell's "updater:*", "process:restart" and "shell:open" operations,
// served by the update facility.
#include <functional>
#include <memory>

#include "shell/gtk/facilities.h"
#include "update/process.h"
#include "update/updater.h"

namespace velistra::shell::gtk {

// `end_for_restart` ends the program as a close of the main window does;
// whoever started it then starts `launch` again (update::restart_process).
// It is called only once the restart is known to be possible.
std::unique_ptr<Facilities> update_facilities(update::UpdaterOptions options, update::LaunchRecord launch,
                                              std::function<void()> end_for_restart);

}  // namespace velistra::shell::gtk
