#include "engine/scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/diag.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "storage/data_folder.h"
#include "state/event_names.h"

namespace velistra::engine {

using namespace std::chrono_literals;
using storage::Schedule;
using storage::ScheduleTrigger;
using storage::Timestamp;

namespace {

constexpr auto kDueCycle = 5s;
constexpr auto kWaitCycle = 200ms;  // how soon a waiting schedule sees a run end
constexpr auto kFocusCycle = 500ms;
constexpr std::int64_t kFocusGuardSecs = 30;
constexpr std::int64_t kLateSecs = 10;  // a start this late (two due cycles) is noted
constexpr std::size_t kTitleUnits = 511;  // a 512-unit buffer, zero-terminated

bool read_target(const storage::DataFolder* data, const Schedule& s) {
  if (data == nullptr) return false;
  if (s.target_type == storage::TargetType::Script) return data->scripts().load_file(s.target_id).has_value();
  return data->macros().load_file(s.target_id).has_value();
}

bool target_readable(const SchedulerHooks& hooks, const Schedule& s) {
  try {
    return hooks.target_readable ? hooks.target_readable(s) : read_target(hooks.storage, s);
  } catch (...) {
    return false;
  }
}

// A failed save is dropped: the list in memory keeps the change and the next
// save writes it.
void save_copy(const SchedulerHooks& hooks, const std::vector<Schedule>& copy) {
  try {
    if (hooks.save) {
      (void)hooks.save(copy);
    } else if (hooks.storage) {
      (void)hooks.storage->schedules().save(copy);
    }
  } catch (...) {
  }
}

void send_triggered(const SchedulerHooks& hooks, const Schedule& s) {
  if (hooks.sink == nullptr) return;
  state::emit_quietly(hooks.sink, state::events::schedule_triggered, schedule_triggered_payload(s));
}

Schedule* first_with_id(std::vector<Schedule>& list, const std::string& id) {
  for (auto& s : list)
    if (s.id == id) return &s;
  return nullptr;
}

// now - then in whole seconds, truncated toward zero, without overflow.
std::int64_t whole_seconds_between(const Timestamp& then, const Timestamp& now) {
  std::int64_t secs = now.seconds - then.seconds;
  const std::int64_t nanos = static_cast<std::int64_t>(now.nanos) - static_cast<std::int64_t>(then.nanos);
  if (secs > 0 && nanos < 0) --secs;
  if (secs < 0 && nanos > 0) ++secs;
  return secs;
}

}  // namespace

nlohmann::ordered_json schedule_triggered_payload(const Schedule& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["schedule_id"] = s.id;
  j["target_type"] = std::string(storage::target_type_name(s.target_type));
  j["target_id"] = s.target_id;
  j["speed"] = s.speed;
  j["loop_count"] = s.loop_count;
  return j;
}

nlohmann::ordered_json schedule_failed_payload(const Schedule& s, std::string_view reason, std::string_view message) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["schedule_id"] = s.id;
  j["name"] = s.name;
  j["reason"] = std::string(reason);
  j["message"] = std::string(message);
  return j;
}

std::optional<Schedule> next_due_schedule(const std::vector<Schedule>& list, std::size_t& position,
                                          const Timestamp& now) {
  while (position < list.size()) {
    const Schedule& s = list[position++];
    if (s.enabled && s.next_run_at && *s.next_run_at <= now) return s;
  }
  return std::nullopt;
}

namespace {

enum class Start { started, lost, failed };

struct StartOutcome {
  Start kind = Start::started;
  std::string message;  // why it failed
};

bool busy(const SchedulerHooks& hooks) {
  try {
    return hooks.busy && hooks.busy();
  } catch (...) {
    return true;
  }
}

StartOutcome start_target(const SchedulerHooks& hooks, const Schedule& s) {
  if (!hooks.start) return {};
  Result<bool> started = false;
  try {
    started = hooks.start(s);
  } catch (const std::exception& e) {
    started = fail(e.what());
  }
  if (!started) return {Start::failed, started.error().message};
  return {*started ? Start::started : Start::lost, {}};
}

// Told on stderr and to the page, which shows it.
void report_failure(const SchedulerHooks& hooks, const Schedule& s, std::string_view reason,
                    const std::string& message, const std::string& line) {
  diag(line);
  if (hooks.sink == nullptr) return;
  state::emit_quietly(hooks.sink, state::events::schedule_failed, schedule_failed_payload(s, reason, message));
}

void report_start_failure(const SchedulerHooks& hooks, const Schedule& s, const std::string& message) {
  report_failure(hooks, s, "start_failed", message, fmt::format("schedule_triggered 実行エラー: {}", message));
}

// A due schedule that fired or failed to start: a one-shot ends, an interval
// counts from now.
void move_on(Schedule& s, const Timestamp& now) {
  if (std::holds_alternative<ScheduleTrigger::Once>(s.trigger.value)) {
    s.next_run_at = std::nullopt;
    s.enabled = false;
  } else if (const auto* iv = std::get_if<ScheduleTrigger::Interval>(&s.trigger.value)) {
    s.next_run_at = storage::add_seconds(now, iv->interval_secs);
    if (!s.next_run_at) {
      // No representable next time: keep it from looking armed.
      s.enabled = false;
      diag(fmt::format("[scheduler] 次回実行時刻を計算できません。スケジュールを無効化: {}", s.id));
    }
  }
}

// Schedules switched off because their target could not be read are
// switched on again, as the switch does it, once the target reads again.
void restore_returned_targets(state::ScheduleList& list, const Timestamp& now, const SchedulerHooks& hooks) {
  std::vector<Schedule> off;
  {
    auto locked = list.lock();
    for (auto& s : *locked) {
      if (!s.disabled_for_missing_target) continue;
      if (s.enabled)
        s.disabled_for_missing_target = false;  // switched on by hand meanwhile
      else
        off.push_back(s);
    }
  }
  std::vector<std::string> back;
  for (const auto& s : off)
    if (target_readable(hooks, s)) back.push_back(s.id);
  if (back.empty()) return;
  auto locked = list.lock();
  for (const auto& id : back) {
    Schedule* s = first_with_id(*locked, id);
    if (s == nullptr || s->enabled || !s->disabled_for_missing_target) continue;
    s->enabled = true;
    s->disabled_for_missing_target = false;
    const auto* iv = std::get_if<ScheduleTrigger::Interval>(&s->trigger.value);
    if (iv != nullptr && !s->next_run_at) s->next_run_at = storage::add_seconds(now, iv->interval_secs);
    diag(fmt::format("[scheduler] ターゲットが戻ったためスケジュールを有効化: {}", id));
  }
  save_copy(hooks, *locked);
}

}  // namespace

std::size_t schedule_due_cycle(state::ScheduleList& list, const Timestamp& now, const SchedulerHooks& hooks,
                               bool* waiting) {
  if (waiting != nullptr) *waiting = false;
  restore_returned_targets(list, now, hooks);
  std::vector<Schedule> due;
  {
    auto locked = list.lock();
    std::size_t position = 0;
    while (auto s = next_due_schedule(*locked, position, now)) due.push_back(std::move(*s));
  }
  if (due.empty()) return 0;
  if (busy(hooks)) {
    if (waiting != nullptr) *waiting = true;  // what is due waits for the run to end
    return 0;
  }

  // Targets are read and runs started without the lock: a slow disk never
  // holds up the commands.
  std::vector<const Schedule*> missing;
  std::vector<std::pair<const Schedule*, std::string>> failed;
  const Schedule* started = nullptr;
  for (auto s = due.begin(); s != due.end(); ++s) {
    if (!target_readable(hooks, *s)) {
      missing.push_back(&*s);
      continue;
    }
    StartOutcome outcome = start_target(hooks, *s);
    if (outcome.kind == Start::failed) {
      failed.emplace_back(&*s, std::move(outcome.message));
      continue;
    }
    if (outcome.kind == Start::started) started = &*s;
    // One run at a time: the others (this one too when it lost) wait for its end.
    if (waiting != nullptr) *waiting = outcome.kind == Start::lost || s + 1 != due.end();
    break;
  }
  if (missing.empty() && failed.empty() && started == nullptr) return 0;

  auto locked = list.lock();
  for (const Schedule* copy : missing) {
    report_failure(hooks, *copy, "target_missing", "ターゲットが見つかりません",
                   fmt::format("[scheduler] ターゲットが見つかりません。スケジュールを無効化: {}", copy->id));
    if (Schedule* s = first_with_id(*locked, copy->id)) {
      s->enabled = false;
      s->disabled_for_missing_target = true;
    }
  }
  for (const auto& [copy, message] : failed) {
    report_start_failure(hooks, *copy, message);
    if (Schedule* s = first_with_id(*locked, copy->id)) move_on(*s, now);
  }
  if (started != nullptr) {
    send_triggered(hooks, *started);
    // A run that waited (for another run, or for the program to start) says how long.
    const std::int64_t late = whole_seconds_between(*started->next_run_at, now);
    if (late >= kLateSecs) diag(fmt::format("[scheduler] 予定時刻より {} 秒遅れて開始: {}", late, started->id));
    if (Schedule* s = first_with_id(*locked, started->id)) {  // else deleted meanwhile
      s->last_run_at = now;
      move_on(*s, now);
    }
  }
  save_copy(hooks, *locked);
  return started != nullptr ? 1 : 0;
}

std::size_t WindowFocusWatcher::cycle(state::ScheduleList& list, std::string_view title, const Timestamp& now,
                                      const SchedulerHooks& hooks) {
  if (title.empty() || title == last_title_) return 0;
  last_title_ = std::string(title);
  const std::string lowered_title = unicode_lower(title);

  std::size_t fired = 0;
  {
    auto locked = list.lock();
    for (auto& s : *locked) {
      if (!s.enabled) continue;
      const auto* wf = std::get_if<ScheduleTrigger::WindowFocus>(&s.trigger.value);
      if (wf == nullptr || wf->title.empty()) continue;
      if (lowered_title.find(unicode_lower(wf->title)) == std::string::npos) continue;
      if (s.last_run_at && whole_seconds_between(*s.last_run_at, now) < kFocusGuardSecs) continue;
      // A run still waiting from an earlier change runs once.
      if (std::any_of(waiting_.begin(), waiting_.end(), [&](const Schedule& w) { return w.id == s.id; })) continue;
      // Fired now, as the 30 s rule counts it, even when its run has to wait.
      s.last_run_at = now;
      waiting_.push_back(s);
      ++fired;
    }
    if (fired != 0) save_copy(hooks, *locked);
  }
  start_waiting(list, hooks);
  return fired;
}

std::size_t WindowFocusWatcher::start_waiting(state::ScheduleList& list, const SchedulerHooks& hooks) {
  std::size_t started = 0;
  while (!waiting_.empty() && !busy(hooks)) {
    Schedule s = waiting_.front();
    {
      // Switched off or deleted while it waited: its run is dropped.
      auto locked = list.lock();
      const Schedule* current = first_with_id(*locked, s.id);
      if (current == nullptr || !current->enabled) {
        waiting_.pop_front();
        continue;
      }
    }
    const StartOutcome outcome = start_target(hooks, s);
    if (outcome.kind == Start::lost) break;  // another run won: this one waits on
    waiting_.pop_front();
    if (outcome.kind == Start::failed) {
      // Told once: the same failure again at the next title change says nothing new.
      auto [told, fresh] = told_.try_emplace(s.id, outcome.message);
      if (fresh || told->second != outcome.message) {
        told->second = outcome.message;
        report_start_failure(hooks, s, outcome.message);
      }
      continue;
    }
    told_.erase(s.id);
    auto locked = list.lock();  // sent under the lock, as the other loop does
    send_triggered(hooks, s);
    ++started;
  }
  return started;
}

std::string foreground_window_title(platform::Windows& windows) {
  std::optional<std::string> title;
  try {
    title = windows.foreground_title();
  } catch (...) {
  }
  if (!title || title->empty()) return {};
  // As much as a 512-unit UTF-16 buffer holds.
  return truncate_utf16_units(*title, kTitleUnits);
}

bool scheduled_runs_wait(state::AppState& st) {
  if (st.player.running || st.script.running) return true;
  // Under the lock that "stop_recording_pending" holds while it moves the
  // recording aside, so the step between the two is never seen as idle.
  auto pending = st.pending_events.lock();
  return st.recorder.active || pending->has_value();
}

std::vector<Schedule> snapshot_schedules(state::ScheduleList& list) { return list.snapshot(); }

void load_schedules_into(state::ScheduleList& list, const ScheduleLoader& load) {
  auto loaded = load();
  if (!loaded) {
    diag(fmt::format("スケジュール読み込みエラー: {}", loaded.error().message));
    return;
  }
  *list.lock() = std::move(*loaded);
}

void schedule_due_task(state::SharedScheduleList list, SchedulerHooks hooks, platform::Clock& clock,
                       core::StopSignal& stop) {
  bool waiting = false;  // a due schedule waits for a run to end
  while (clock.sleep_unless(waiting ? kWaitCycle : kDueCycle, stop)) {
    if (waiting && busy(hooks)) continue;
    try {
      schedule_due_cycle(*list, Timestamp::from_system(clock.utc()), hooks, &waiting);
    } catch (...) {
      // Neither loop stops on a failure; the next cycle tries again.
    }
  }
}

void window_focus_task(state::SharedScheduleList list, SchedulerHooks hooks, platform::Windows& windows,
                       platform::Clock& clock, core::StopSignal& stop) {
  WindowFocusWatcher watcher;
  while (clock.sleep_unless(kFocusCycle, stop)) {
    const std::string title = foreground_window_title(windows);
    try {
      if (!title.empty() && title != watcher.last_title())
        watcher.cycle(*list, title, Timestamp::from_system(clock.utc()), hooks);
      else if (watcher.waiting() != 0)  // else no clock read, no lock
        watcher.start_waiting(*list, hooks);
    } catch (...) {
    }
  }
}

void SchedulerThreads::start(state::AppHandle app, std::function<Result<bool>(const Schedule&)> start) {
  stop();
  stop_ = std::make_unique<core::StopSignal>();
  SchedulerHooks hooks;
  hooks.sink = &app.events;
  hooks.storage = &app.storage;
  hooks.start = std::move(start);
  hooks.busy = [&st = app.state] { return scheduled_runs_wait(st); };
  state::SharedScheduleList list = app.state.schedules;
  platform::Clock& clock = app.platform.clock;
  platform::Windows& windows = app.platform.windows;
  core::StopSignal& stop = *stop_;
  due_ = std::thread([list, hooks, &clock, &stop] { schedule_due_task(list, hooks, clock, stop); });
  focus_ =
      std::thread([list, hooks, &windows, &clock, &stop] { window_focus_task(list, hooks, windows, clock, stop); });
}

void SchedulerThreads::stop() {
  if (stop_) stop_->request();
  if (due_.joinable()) due_.join();
  if (focus_.joinable()) focus_.join();
}

}  // namespace velistra::engine
