#include "app/windowless_duties.h"

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "core/diag.h"
#include "shell/headless/headless_shell.h"
#include "storage/data_folder.h"
#include "state/event_names.h"

namespace velistra::app {

namespace {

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
  // finds the entry. With a main page there, the end is kept for the page,
  // which logs it when it hears the run's event.
  app_.state.player.ends.set_listener([this](const state::EndedRun& run) { return log_at_end(Kind::Macro, run); });
  app_.state.script.ends.set_listener([this](const state::EndedRun& run) { return log_at_end(Kind::Script, run); });
  seam_.observe(
      [this](std::string_view event, const nlohmann::ordered_json& payload) { return on_event(event, payload); });
}

WindowlessDuties::~WindowlessDuties() {
  seam_.observe(nullptr);
  app_.state.player.ends.set_listener(nullptr);
  app_.state.script.ends.set_listener(nullptr);
}

void WindowlessDuties::log_run(Kind kind, const state::EndedRun& run) const {
  auto entry = storage::new_log_entry(run.name, kind == Kind::Macro ? "macro" : "script",
                                      std::string(state::log_status(run.outcome)));
  if (auto ok = app_.storage.log().append(entry); !ok)
    diag(fmt::format("[execution_log] ログの書き込みに失敗しました: {}", ok.error().message));
}

bool WindowlessDuties::log_at_end(Kind kind, const state::EndedRun& run) {
  if (page_connected()) return false;
  log_run(kind, run);
  std::lock_guard lock(mutex_);
  auto& names = logged_[static_cast<std::size_t>(kind)];
  if (names.size() >= state::RunEnds::kKept) names.pop_front();
  names.push_back(run.name);
  return true;
}

bool WindowlessDuties::settle_end(Kind kind, const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    auto& names = logged_[static_cast<std::size_t>(kind)];
    if (auto it = std::ranges::find(names, name); it != names.end()) {
      // Logged at its end: a page that came since must not log it again.
      names.erase(it);
      return true;
    }
  }
  if (page_connected()) return false;
  // Kept for a page that has left since: nobody else will log it.
  auto& flags = kind == Kind::Macro ? app_.state.player : app_.state.script;
  if (auto outcome = flags.ends.take(name)) log_run(kind, {name, *outcome});
  return true;
}

bool WindowlessDuties::on_event(std::string_view event, const nlohmann::ordered_json& payload) {
  auto& st = app_.state;
  const std::string name = payload.is_string() ? payload.get<std::string>() : std::string();
  if (event == state::events::playback_stopped) return settle_end(Kind::Macro, name);
  if (event == state::events::script_stopped) return settle_end(Kind::Script, name);
  // A schedule's run is started by the scheduler itself; its event needs nothing here.
  if (event != state::events::pause_toggle_requested || page_connected()) return false;
  if (st.player.running)
    toggle(st.player.paused);
  else if (st.script.running)
    toggle(st.script.paused);
  return true;
}

}  // namespace velistra::app
