#include "app/windowless_duties.h"

#include <memory>
#include <string>

#include <fmt/format.h>

#include "core/diag.h"
#include "shell/headless/headless_shell.h"
#include "storage/data_folder.h"
#include "state/event_names.h"

namespace velistra::app {

namespace {

void log_run(const storage::ExecutionLog& log, std::string_view target_type, const state::EndedRun& run) {
  auto entry = storage::new_log_entry(run.name, std::string(target_type), std::string(state::log_status(run.outcome)));
  if (auto ok = log.append(entry); !ok)
    diag(fmt::format("[execution_log] ログの書き込みに失敗しました: {}", ok.error().message));
}

void toggle(std::atomic<bool>& flag) {
  bool old_value = flag.load();
  while (!flag.compare_exchange_weak(old_value, !old_value)) {
  }
}

}  // namespace

WindowlessDuties::Seam WindowlessDuties::seam_of(shell::HeadlessShell& shell) {
  Seam seam;
  seam.observe = [&shell](Observer observer) {
    if (!observer) return shell.set_event_observer(nullptr);
    shell.set_event_observer(
        [observer = std::move(observer)](std::string_view event, const nlohmann::ordered_json& payload) {
          (void)observer(event, payload);
        });
  };
  return seam;
}

WindowlessDuties::WindowlessDuties(state::AppHandle app, Seam seam) : app_(app), seam_(std::move(seam)) {
  // Written before the run is seen to end, so an agent that waited for it
  // finds the entry; a connected main page writes its own.
  const storage::ExecutionLog& log = app_.storage.log();
  app_.state.player.ends.set_listener([this, &log](const state::EndedRun& run) {
    if (!page_connected()) log_run(log, "macro", run);
  });
  app_.state.script.ends.set_listener([this, &log](const state::EndedRun& run) {
    if (!page_connected()) log_run(log, "script", run);
  });
  seam_.observe(
      [this](std::string_view event, const nlohmann::ordered_json& payload) { return on_event(event, payload); });
}

WindowlessDuties::~WindowlessDuties() {
  seam_.observe(nullptr);
  app_.state.player.ends.set_listener(nullptr);
  app_.state.script.ends.set_listener(nullptr);
}

bool WindowlessDuties::on_event(std::string_view event, const nlohmann::ordered_json& /*payload*/) {
  auto& st = app_.state;
  // A schedule's run is started by the scheduler itself; its event needs nothing here.
  if (event == state::events::pause_toggle_requested) {
    if (st.player.running)
      toggle(st.player.paused);
    else if (st.script.running)
      toggle(st.script.paused);
  } else {
    // The ends were logged above: a page that opens later must not log them again.
    return event == state::events::playback_stopped || event == state::events::script_stopped;
  }
  return true;
}

}  // namespace velistra::app
