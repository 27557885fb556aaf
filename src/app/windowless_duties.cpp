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

// A start's answer: only a failure is worth a line.
class StartReply final : public shell::Responder {
 public:
  void resolve(std::string) override {}
  void reject(std::string message) override { diag(fmt::format("schedule_triggered 実行エラー: {}", message)); }
};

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

WindowlessDuties::WindowlessDuties(state::AppHandle app, Seam seam, shell::InvokeHandler invoke)
    : app_(app), seam_(std::move(seam)), invoke_(std::move(invoke)) {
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

bool WindowlessDuties::on_event(std::string_view event, const nlohmann::ordered_json& payload) {
  auto& st = app_.state;
  if (event == state::events::schedule_triggered) {
    start_scheduled(payload);
  } else if (event == state::events::pause_toggle_requested) {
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

void WindowlessDuties::start_scheduled(const nlohmann::ordered_json& payload) {
  auto& st = app_.state;
  if (st.player.running || st.script.running || st.recorder.active) {
    diag("schedule_triggered: already running, skipping");
    return;
  }
  if (!payload.is_object() || !invoke_) return;
  shell::IpcCall call;
  call.command = payload.value("target_type", "") == "macro" ? "start_playback" : "run_script";
  call.args = nlohmann::json{{"id", payload.value("target_id", "")},
                             {"speed", payload.value("speed", 1.0)},
                             {"loopCount", payload.value("loop_count", 1u)}};
  call.window_label = "main";
  (void)invoke_(std::move(call), std::make_shared<StartReply>());
}

}  // namespace velistra::app
