#include <thread>

#include "engine/recorder.h"
#include "engine/scheduler.h"
#include "app/startup.h"
#include "mcp/app_host.h"

namespace velistra::app {

ServiceHooks default_service_hooks() {
  ServiceHooks hooks;
  hooks.start_recorder = [](state::AppHandle app) { (void)engine::start_recorder(app); };
  hooks.start_scheduler = [](state::AppHandle app) { engine::start_scheduler(app); };
  // Serves for the rest of the process on a thread of its own; a port that
  // cannot be bound is reported by the task itself.
  hooks.start_mcp_server = [](state::AppHandle app) {
    std::thread([app] { mcp::mcp_server_task(app); }).detach();
  };
  return hooks;
}

}  // namespace velistra::app
