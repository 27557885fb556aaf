#include "engine/recorder.h"
#include "engine/scheduler.h"
#include "lib/startup.h"

namespace velistra::lib {

// The MCP server is wired in here once its subsystem provides a start that
// takes the application handle.
ServiceHooks default_service_hooks() {
  ServiceHooks hooks;
  hooks.start_recorder = [](state::AppHandle app) {
    (void)engine::start_recorder(app);
  };
  hooks.start_scheduler = [](state::AppHandle app) {
    engine::start_scheduler(app);
  };
  return hooks;
}

}  // namespace velistra::lib
