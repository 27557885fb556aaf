#include "app/startup.h"
#include "engine/recorder.h"
#include "engine/player.h"
#include "engine/scheduler.h"
#include "mcp/service.h"
#include "script/runs.h"
#include "storage/data_folder.h"

namespace velistra::app {

namespace {
// A service that owns one object whose destructor stops and joins it.
template <class T>
class Owning final : public Service {
 public:
  explicit Owning(std::unique_ptr<T> owned) : owned_(std::move(owned)) {}

 private:
  std::unique_ptr<T> owned_;
};

template <class T>
std::unique_ptr<Service> owning(std::unique_ptr<T> owned) {
  return std::make_unique<Owning<T>>(std::move(owned));
}

// A schedule's target started as "start_playback" and "run_script" start it.
Result<bool> start_scheduled(state::AppHandle app, const storage::Schedule& s) {
  if (s.target_type == storage::TargetType::Script)
    return script::start_stored_script(app, app.events, s.target_id, s.speed, s.loop_count);
  auto macro = app.storage.macros().load_file(s.target_id);
  if (!macro) return std::unexpected(Error(macro.error().message));
  return engine::start_macro_playback(app, *macro, s.speed, s.loop_count);
}
}  // namespace

ServiceHooks default_service_hooks() {
  ServiceHooks hooks;
  hooks.start_recorder = [](state::AppHandle app) -> std::unique_ptr<Service> {
    auto threads = std::make_unique<engine::RecorderThreads>(app.state.recorder, app.platform.hook, app.platform.clock);
    if (!threads->start()) return nullptr;  // started before on this state
    return owning(std::move(threads));
  };
  hooks.start_scheduler = [](state::AppHandle app) {
    auto threads = std::make_unique<engine::SchedulerThreads>();
    threads->start(app, [app](const storage::Schedule& s) { return start_scheduled(app, s); });
    return owning(std::move(threads));
  };
  // A port that cannot be bound is reported by the server's thread itself.
  hooks.start_mcp_server = [](state::AppHandle app) {
    auto service = std::make_unique<mcp::McpService>(app);
    service->start();
    return owning(std::move(service));
  };
  return hooks;
}

}  // namespace velistra::app
