#pragma once
// The scheduler starts the runs of schedules whose time has come and
// announces each start with the event "schedule_triggered". A run never
// starts while another plays, runs or records: a due schedule then waits and
// starts, in list order, as soon as nothing runs; a schedule counts as
// run (its last run time, a one-shot's end) only once its run has started.
// Two loops share the state's schedule list: the due-time loop (every 5 s:
// once and interval schedules; every 200 ms while one waits) and the
// foreground-window loop (every 500 ms: window-focus schedules, whose runs
// wait their turn in the same way). Each loop is
// a cycle function that takes "now", so it can be driven without waiting.
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/stop_signal.h"
#include "state/app_state.h"
#include "platform/platform.h"
#include "state/event_sink.h"
#include "storage/schema/schedule.h"
#include "storage/schema/timestamp.h"

namespace velistra::engine {

// What a cycle reaches beyond the list. Empty functions fall back to the
// stores of `storage` (the macro or script file, "schedules.json"); without
// those a target counts as unreadable and the list is not saved.
struct SchedulerHooks {
  // Whether the schedule's target can be read (the data itself is discarded).
  std::function<bool(const storage::Schedule&)> target_readable;
  // Whether something plays, runs or records; empty: nothing does.
  std::function<bool()> busy;
  // Starts the schedule's target: true when it started, false when another
  // run won the claim, a failure when it cannot start (a script that does
  // not parse). Empty: every start succeeds and only the event is sent.
  std::function<Result<bool>(const storage::Schedule&)> start;
  std::function<Status(const std::vector<storage::Schedule>&)> save;
  state::EventSink* sink = nullptr;              // null sends nothing
  const storage::DataFolder* storage = nullptr;  // outlives the loops
};

// The payload of "schedule_triggered", keys in their fixed order.
nlohmann::ordered_json schedule_triggered_payload(const storage::Schedule& schedule);

// The payload of "schedule_failed": a start that failed ("start_failed") or
// a schedule switched off because its target cannot be read
// ("target_missing"), with the schedule's id and name and the failure text.
nlohmann::ordered_json schedule_failed_payload(const storage::Schedule& schedule, std::string_view reason,
                                               std::string_view message);

// From `position` on, a copy of the next schedule that is due at `now`
// (enabled, with a next run time not later than now); `position` moves past
// it. Nothing when no further schedule is due.
std::optional<storage::Schedule> next_due_schedule(const std::vector<storage::Schedule>& list, std::size_t& position,
                                                   const storage::Timestamp& now);

// One cycle of the due-time loop at `now`: first switches on again the
// schedules it switched off for a missing target whose target reads again;
// then, unless something runs, takes the due schedules in list order, reads
// each target outside the lock, disables those whose target cannot be read,
// moves on those whose start fails (no run recorded), each told with a line
// and "schedule_failed", and starts the first that can start; the one
// started is announced (with a line when it starts 10 s or more after its
// time) and gets its last run and next time, counted from now, so that a run
// that waited past further due times runs once; the rest stay due. Saves the
// list, while holding its lock, when it changed. Gives the number started
// (0 or 1); `waiting` learns whether a due schedule was left to wait.
std::size_t schedule_due_cycle(state::ScheduleList& list, const storage::Timestamp& now, const SchedulerHooks& hooks,
                               bool* waiting = nullptr);

// The foreground-window loop's cycle, its memory of the last title acted on
// and the runs of fired schedules that wait for their turn.
class WindowFocusWatcher {
 public:
  // Fires the enabled window-focus schedules whose title occurs in `title`
  // (full Unicode lower-casing of both), once per change of the title and at
  // most once in 30 s each: each gets its last run time now and its run
  // starts in list order, one at a time, as soon as nothing else runs (a
  // fired schedule whose run still waits is not fired again). An empty or
  // unchanged title does nothing. Gives the number fired.
  std::size_t cycle(state::ScheduleList& list, std::string_view title, const storage::Timestamp& now,
                    const SchedulerHooks& hooks);
  // Starts what waits, while nothing else runs; each start is announced, a
  // failed one told once until it starts or fails otherwise. Gives the
  // number started.
  std::size_t start_waiting(state::ScheduleList& list, const SchedulerHooks& hooks);
  std::size_t waiting() const { return waiting_.size(); }
  const std::string& last_title() const { return last_title_; }

 private:
  std::string last_title_;
  std::deque<storage::Schedule> waiting_;
  std::map<std::string, std::string> told_;  // schedule id → the failure last told
};

// The foreground window's title, at most 511 UTF-16 units; empty when there
// is no foreground window.
std::string foreground_window_title(platform::Windows& windows);

// Whether a scheduled run has to wait: something plays, runs or records, or
// a stopped recording waits for its name (its inputs set aside), so that no
// synthesised input lands in the name prompt.
bool scheduled_runs_wait(state::AppState& state);

// A copy of the whole list, taken under its lock.
std::vector<storage::Schedule> snapshot_schedules(state::ScheduleList& list);

using ScheduleLoader = std::function<Result<std::vector<storage::Schedule>>()>;

// Start-up: replaces the list's content by what `load` gives (the store's
// "schedules.json" in the program); a failure is a
// "スケジュール読み込みエラー: " line and leaves the list as it was (empty at
// start-up).
void load_schedules_into(state::ScheduleList& list, const ScheduleLoader& load);

// The two loops. They run until `stop` is requested, which ends their sleep
// between cycles at once.
void schedule_due_task(state::SharedScheduleList list, SchedulerHooks hooks, platform::Clock& clock,
                       core::StopSignal& stop);
void window_focus_task(state::SharedScheduleList list, SchedulerHooks hooks, platform::Windows& windows,
                       platform::Clock& clock, core::StopSignal& stop);

// The two loops on threads of their own over the handle's schedule list,
// events, desktop and stores, owned by whoever starts them (the
// application's services); `stop` or the destructor ends and joins both.
// What the handle refers to outlives it.
class SchedulerThreads {
 public:
  SchedulerThreads() = default;
  ~SchedulerThreads() { stop(); }
  SchedulerThreads(const SchedulerThreads&) = delete;
  SchedulerThreads& operator=(const SchedulerThreads&) = delete;

  // `start` starts a schedule's target (SchedulerHooks::start).
  void start(state::AppHandle app, std::function<Result<bool>(const storage::Schedule&)> start);
  void stop();

 private:
  std::unique_ptr<core::StopSignal> stop_;  // a fresh one for each start
  std::thread due_;
  std::thread focus_;
};

}  // namespace velistra::engine
