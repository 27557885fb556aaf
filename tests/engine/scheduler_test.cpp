#include "engine/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "core/diag.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/virtual_clock.h"
#include "state/recording_sink.h"
#include "storage/data_folder.h"

namespace velistra::engine {
namespace {

using namespace std::chrono_literals;
using storage::Schedule;
using storage::ScheduleTrigger;
using storage::TargetType;
using storage::Timestamp;

const Timestamp kNow{1'700'000'000, 250'000'000};

Timestamp plus(const Timestamp& t, std::int64_t secs, std::int64_t nanos = 0) {
  std::int64_t n = static_cast<std::int64_t>(t.nanos) + nanos;
  std::int64_t s = t.seconds + secs;
  while (n < 0) n += 1'000'000'000, --s;
  while (n >= 1'000'000'000) n -= 1'000'000'000, ++s;
  return Timestamp{s, static_cast<std::uint32_t>(n)};
}

Schedule schedule(std::string id, ScheduleTrigger trigger, std::optional<Timestamp> next, bool enabled = true) {
  Schedule s;
  s.id = std::move(id);
  s.name = "n-" + s.id;
  s.target_type = TargetType::Macro;
  s.target_id = "target-" + s.id;
  s.trigger = std::move(trigger);
  s.speed = 1.5;
  s.loop_count = 3;
  s.enabled = enabled;
  s.created_at = plus(kNow, -3600);
  s.next_run_at = next;
  return s;
}

Schedule focus(std::string id, std::string title) {
  return schedule(std::move(id), ScheduleTrigger::WindowFocus{std::move(title)}, std::nullopt);
}

class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() {
    hooks.sink = &shell;
    hooks.target_readable = [this](const Schedule& s) { return !missing.contains(s.target_id); };
    hooks.save = [this](const std::vector<Schedule>& copy) -> Status {
      saves.push_back(copy);
      return fail("disk full");  // a failed save changes nothing for the loop
    };
  }
  void set(std::vector<Schedule> l) { *list.lock() = std::move(l); }
  std::vector<Schedule> now_list() { return snapshot_schedules(list); }
  std::vector<std::string> fired_ids() {
    std::vector<std::string> ids;
    for (const auto& p : shell.payloads("schedule_triggered")) ids.push_back(p["schedule_id"].get<std::string>());
    return ids;
  }

  state::ScheduleList list;
  state::testing::RecordingSink shell;
  SchedulerHooks hooks;
  std::set<std::string> missing;
  std::vector<std::vector<Schedule>> saves;
};

TEST_F(SchedulerTest, PastOnceScheduleFiresAndIsDisabled) {
  set({schedule("a", ScheduleTrigger::Once{plus(kNow, -86400)}, plus(kNow, -86400))});
  EXPECT_EQ(schedule_due_cycle(list, kNow, hooks), 1u);
  const auto payloads = shell.payloads("schedule_triggered");
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0].dump(),
            R"({"schedule_id":"a","target_type":"macro","target_id":"target-a","speed":1.5,"loop_count":3})");
  const Schedule s = now_list()[0];
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.next_run_at, std::nullopt);
  EXPECT_EQ(s.last_run_at, kNow);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0], now_list());

  // Fired once: the next cycle finds nothing due and saves nothing.
  EXPECT_EQ(schedule_due_cycle(list, plus(kNow, 5), hooks), 0u);
  EXPECT_EQ(saves.size(), 1u);
}

TEST_F(SchedulerTest, IntervalCountsFromTheCycleThatFired) {
  set({schedule("i", ScheduleTrigger::Interval{60}, plus(kNow, -1000))});
  schedule_due_cycle(list, kNow, hooks);
  const Schedule s = now_list()[0];
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.last_run_at, kNow);
  EXPECT_EQ(s.next_run_at, plus(kNow, 60));
}

TEST_F(SchedulerTest, DueRuleSkipsDisabledUnsetAndFutureSchedules) {
  set({schedule("off", ScheduleTrigger::Interval{60}, plus(kNow, -1), false),
       schedule("none", ScheduleTrigger::Interval{60}, std::nullopt),
       schedule("later", ScheduleTrigger::Interval{60}, plus(kNow, 0, 1)),
       schedule("exact", ScheduleTrigger::Interval{60}, kNow), focus("wf", "x")});
  std::size_t position = 0;
  auto due = next_due_schedule(now_list(), position, kNow);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->id, "exact");
  EXPECT_EQ(position, 4u);
  EXPECT_FALSE(next_due_schedule(now_list(), position, kNow));

  EXPECT_EQ(schedule_due_cycle(list, kNow, hooks), 1u);
  EXPECT_EQ(fired_ids(), std::vector<std::string>{"exact"});
}

// A missing target disables its schedule with a line and tells the page; it
// starts nothing. When the target comes back, the schedule is switched on
// again as the switch does it (its past due time makes it run once), unless
// the user switched it meanwhile.
TEST_F(SchedulerTest, MissingTargetDisablesTellsThePageAndComesBackWithItsTarget) {
  DiagCapture diag;
  set({schedule("gone", ScheduleTrigger::Interval{60}, plus(kNow, -1)),
       schedule("here", ScheduleTrigger::Interval{60}, plus(kNow, -1))});
  missing.insert("target-gone");
  EXPECT_EQ(schedule_due_cycle(list, kNow, hooks), 1u);
  EXPECT_EQ(diag.lines(),
            std::vector<std::string>{"[scheduler] ターゲットが見つかりません。スケジュールを無効化: gone"});
  EXPECT_EQ(fired_ids(), std::vector<std::string>{"here"});
  const auto failures = shell.payloads("schedule_failed");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].dump(),
            R"({"schedule_id":"gone","name":"n-gone","reason":"target_missing","message":"ターゲットが見つかりません"})");
  auto l = now_list();
  EXPECT_FALSE(l[0].enabled);
  EXPECT_EQ(l[0].next_run_at, plus(kNow, -1));  // its times stay
  EXPECT_EQ(l[0].last_run_at, std::nullopt);
  EXPECT_EQ(saves.size(), 1u);

  // Still missing: nothing changes, nothing is saved.
  EXPECT_EQ(schedule_due_cycle(list, plus(kNow, 5), hooks), 0u);
  EXPECT_EQ(saves.size(), 1u);
  missing.clear();
  EXPECT_EQ(schedule_due_cycle(list, plus(kNow, 10), hooks), 1u);
  EXPECT_EQ(fired_ids(), (std::vector<std::string>{"here", "gone"}));
  l = now_list();
  EXPECT_TRUE(l[0].enabled);
  EXPECT_EQ(l[0].last_run_at, plus(kNow, 10));
  EXPECT_EQ(l[0].next_run_at, plus(kNow, 70));

  // Switched off by the user after its target went: it stays off.
  missing.insert("target-gone");
  (*list.lock())[0].next_run_at = plus(kNow, 11);
  schedule_due_cycle(list, plus(kNow, 20), hooks);
  ASSERT_TRUE(now_list()[0].disabled_for_missing_target);
  (*list.lock())[0].disabled_for_missing_target = false;  // what the switch does
  missing.clear();
  schedule_due_cycle(list, plus(kNow, 25), hooks);
  EXPECT_FALSE(now_list()[0].enabled);
}

TEST_F(SchedulerTest, DueWindowFocusScheduleOnlyGetsItsLastRun) {
  Schedule wf = focus("wf", "x");
  wf.next_run_at = plus(kNow, -5);
  set({wf});
  schedule_due_cycle(list, kNow, hooks);
  const Schedule s = now_list()[0];
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.next_run_at, plus(kNow, -5));
  EXPECT_EQ(s.last_run_at, kNow);
}

TEST_F(SchedulerTest, UnrepresentableNextTimeDisablesTheSchedule) {
  set({schedule("huge", ScheduleTrigger::Interval{18'000'000'000'000'000'000ull}, plus(kNow, -1))});
  DiagCapture diag;
  EXPECT_EQ(schedule_due_cycle(list, kNow, hooks), 1u);
  const Schedule s = now_list()[0];
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.next_run_at, std::nullopt);
  EXPECT_EQ(diag.lines().size(), 1u);
}

TEST_F(SchedulerTest, ScheduleDeletedWhileTargetsWereReadIsSkipped) {
  set({schedule("a", ScheduleTrigger::Interval{60}, plus(kNow, -1))});
  hooks.target_readable = [this](const Schedule&) {
    list.lock()->clear();  // a command deletes it meanwhile
    return true;
  };
  EXPECT_EQ(schedule_due_cycle(list, kNow, hooks), 1u);  // the copy still announces it
  EXPECT_TRUE(now_list().empty());
}

TEST_F(SchedulerTest, FocusFiresOncePerTitleChangeCaseInsensitively) {
  set({focus("np", "note")});
  WindowFocusWatcher w;
  struct Step {
    const char* title;
    std::int64_t at_secs;
    std::size_t fired;
  } steps[] = {
      {"Untitled - NotePad", 0, 1},
      {"Untitled - NotePad", 100, 0},  // unchanged title
      {"", 101, 0},                    // no title: the last title stays
      {"Untitled - NotePad", 102, 0},  // so coming back is no change
      {"Calculator", 103, 0},
      {"Untitled - NotePad", 110, 1},  // changed and the 30 s have passed
      {"Calculator", 111, 0},
      {"Untitled - NotePad", 120, 0},  // changed, but within 30 s of the last firing
      {"untitled - notepad", 141, 1},  // a change of letter case is a change
  };
  for (const auto& s : steps)
    EXPECT_EQ(w.cycle(list, s.title, plus(kNow, s.at_secs), hooks), s.fired) << s.title << s.at_secs;
  EXPECT_EQ(now_list()[0].last_run_at, plus(kNow, 141));
  EXPECT_EQ(saves.size(), 3u);
}

TEST_F(SchedulerTest, FocusGuardCountsWholeSeconds) {
  Schedule s = focus("g", "win");
  s.last_run_at = plus(kNow, -30, 1);  // 29.999999999 s ago
  set({s});
  WindowFocusWatcher w;
  EXPECT_EQ(w.cycle(list, "win 1", kNow, hooks), 0u);
  EXPECT_EQ(w.cycle(list, "win 2", plus(kNow, 0, 1), hooks), 1u);  // exactly 30 s
}

TEST_F(SchedulerTest, FocusFiresEveryMatchInListOrderAndSkipsTheRest) {
  Schedule off = focus("off", "editor");
  off.enabled = false;
  set({focus("b", "EDITOR"), off, focus("empty", ""), focus("a", "straße"),
       schedule("int", ScheduleTrigger::Interval{5}, plus(kNow, -1)), focus("c", "calc")});
  WindowFocusWatcher w;
  EXPECT_EQ(w.cycle(list, "STRAẞE Editor", kNow, hooks), 2u);  // full Unicode lower-casing
  EXPECT_EQ(fired_ids(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(w.last_title(), "STRAẞE Editor");
}

// A scheduled run waits while anything runs or records, and while a stopped
// recording's inputs wait for their name (an empty recording too).
TEST(ScheduledRunsWait, WhileARecordingWaitsForItsName) {
  auto built = state::new_app_state(storage::AppSettings{});
  state::AppState& st = *built.state;
  EXPECT_FALSE(scheduled_runs_wait(st));
  const std::function<void(bool)> sets[] = {
      [&](bool on) { st.player.running = on; },
      [&](bool on) { st.script.running = on; },
      [&](bool on) { st.recorder.active = on; },
      [&](bool on) {
        if (on)
          st.pending_events.lock()->emplace();
        else
          st.pending_events.lock()->reset();
      },
  };
  for (std::size_t i = 0; i < std::size(sets); ++i) {
    sets[i](true);
    EXPECT_TRUE(scheduled_runs_wait(st)) << i;
    sets[i](false);
    EXPECT_FALSE(scheduled_runs_wait(st)) << i;
  }
}

TEST(SchedulerText, ForegroundTitleFitsTheBuffer) {
  platform::sim::SimDesktop desktop;
  auto plat = desktop.platform();
  EXPECT_EQ(foreground_window_title(plat.windows), "");
  platform::sim::SimWindow win;
  win.title = "メモ帳";
  auto id = desktop.add_window(win);
  EXPECT_EQ(foreground_window_title(plat.windows), "メモ帳");

  desktop.remove_window(id);
  win.title = std::string(600, 'a');
  desktop.add_window(win);
  EXPECT_EQ(foreground_window_title(plat.windows), std::string(511, 'a'));

  win.title = std::string(510, 'b') + "\xF0\x9F\x98\x80";  // a pair cut in half
  desktop.add_window(win);
  EXPECT_EQ(foreground_window_title(plat.windows), std::string(510, 'b') + "\xEF\xBF\xBD");
}

// One run at a time, as the program's starter claims it: a start while
// something runs loses, and what it started runs until `end()`.
struct OneRunner {
  bool running = false;
  std::vector<std::string> started;
  std::set<std::string> broken;  // targets whose start fails
  void attach(SchedulerHooks& hooks) {
    hooks.busy = [this] { return running; };
    hooks.start = [this](const Schedule& s) -> Result<bool> {
      if (broken.contains(s.target_id)) return fail("行 1: 不明なコマンドです: X");
      if (running) return false;
      running = true;
      started.push_back(s.id);
      return true;
    };
  }
};

// Two intervals and a one-shot due together: each starts in its turn, in
// list order whatever their due times, and counts as run only from its start.
TEST_F(SchedulerTest, SchedulesDueTogetherWaitTheirTurnAndCountFromTheirStart) {
  OneRunner runner;
  runner.attach(hooks);
  set({schedule("i1", ScheduleTrigger::Interval{60}, plus(kNow, -10)),
       schedule("once", ScheduleTrigger::Once{plus(kNow, -30)}, plus(kNow, -30)),
       schedule("i2", ScheduleTrigger::Interval{60}, plus(kNow, -20))});
  const std::vector<std::string> order{"i1", "once", "i2"};
  Timestamp t = kNow;
  for (std::size_t turn = 0; turn < order.size(); ++turn) {
    SCOPED_TRACE(order[turn]);
    bool waiting = false;
    EXPECT_EQ(schedule_due_cycle(list, t, hooks, &waiting), 1u);
    EXPECT_EQ(waiting, turn + 1 < order.size());
    // While it runs, nothing else starts and nothing is marked.
    const auto during = now_list();
    EXPECT_EQ(schedule_due_cycle(list, plus(t, 5), hooks, &waiting), 0u);
    EXPECT_EQ(waiting, turn + 1 < order.size());
    EXPECT_EQ(now_list(), during);
    for (const auto& s : during) {
      const bool ran = std::find(order.begin(), order.begin() + turn + 1, s.id) != order.begin() + turn + 1;
      EXPECT_EQ(s.last_run_at.has_value(), ran) << s.id;
      EXPECT_EQ(s.enabled, s.id != "once" || !ran) << s.id;
    }
    runner.running = false;
    t = plus(t, 7);
  }
  EXPECT_EQ(runner.started, order);
  EXPECT_EQ(fired_ids(), order);
  const auto l = now_list();
  EXPECT_EQ(l[0].last_run_at, kNow);
  EXPECT_EQ(l[0].next_run_at, plus(kNow, 60));
  EXPECT_EQ(l[2].last_run_at, plus(kNow, 14));
}

// A run that waited past its further due times runs once, counted on from its
// start; a start 10 s or more after its time says how late it is.
TEST_F(SchedulerTest, ARunThatWaitedRunsOnceAndSaysHowLate) {
  OneRunner runner;
  runner.attach(hooks);
  runner.running = true;
  set({schedule("i", ScheduleTrigger::Interval{60}, plus(kNow, -1)),
       schedule("once", ScheduleTrigger::Once{plus(kNow, -1)}, plus(kNow, -1))});
  DiagCapture diag;
  for (std::int64_t t = 0; t < 3600; t += 5) EXPECT_EQ(schedule_due_cycle(list, plus(kNow, t), hooks), 0u);
  runner.running = false;
  EXPECT_EQ(schedule_due_cycle(list, plus(kNow, 3600), hooks), 1u);
  runner.running = false;
  EXPECT_EQ(schedule_due_cycle(list, plus(kNow, 3605), hooks), 1u);
  runner.running = false;
  EXPECT_EQ(schedule_due_cycle(list, plus(kNow, 3610), hooks), 0u);
  EXPECT_EQ(runner.started, (std::vector<std::string>{"i", "once"}));
  EXPECT_EQ(now_list()[0].next_run_at, plus(kNow, 3660));
  EXPECT_EQ(diag.lines(), (std::vector<std::string>{"[scheduler] 予定時刻より 3601 秒遅れて開始: i",
                                                    "[scheduler] 予定時刻より 3606 秒遅れて開始: once"}));

  // On time (within two cycles): no line.
  set({schedule("soon", ScheduleTrigger::Interval{60}, plus(kNow, -9))});
  DiagCapture on_time;
  EXPECT_EQ(schedule_due_cycle(list, kNow, hooks), 1u);
  EXPECT_TRUE(on_time.lines().empty());
}

// A start that another run wins marks nothing; one that fails (a script that
// does not parse) says so, records no run, moves the time on and lets the
// next schedule start.
TEST_F(SchedulerTest, LostAndFailedStartsRecordNoRun) {
  OneRunner runner;
  runner.attach(hooks);
  hooks.busy = nullptr;  // the claim itself is lost
  runner.running = true;
  set({schedule("a", ScheduleTrigger::Once{plus(kNow, -2)}, plus(kNow, -2))});
  EXPECT_EQ(schedule_due_cycle(list, kNow, hooks), 0u);
  EXPECT_TRUE(now_list()[0].enabled);
  EXPECT_TRUE(saves.empty());
  EXPECT_TRUE(fired_ids().empty());

  runner.running = false;
  runner.broken.insert("target-bad");
  set({schedule("bad", ScheduleTrigger::Interval{60}, plus(kNow, -9)),
       schedule("good", ScheduleTrigger::Interval{60}, plus(kNow, -1))});
  DiagCapture diag;
  EXPECT_EQ(schedule_due_cycle(list, kNow, hooks), 1u);
  EXPECT_EQ(diag.lines(), std::vector<std::string>{"schedule_triggered 実行エラー: 行 1: 不明なコマンドです: X"});
  const auto failures = shell.payloads("schedule_failed");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0]["reason"], "start_failed");
  EXPECT_EQ(failures[0]["message"], "行 1: 不明なコマンドです: X");
  const auto l = now_list();
  EXPECT_EQ(l[0].last_run_at, std::nullopt);
  EXPECT_EQ(l[0].next_run_at, plus(kNow, 60));
  EXPECT_EQ(l[1].last_run_at, kNow);
  EXPECT_EQ(fired_ids(), std::vector<std::string>{"good"});
}

// Every window-focus schedule that matches fires and is marked at once, so
// the 30 s rule holds it; their runs start one at a time, in list order, and
// each is announced as it starts. A run still waiting is not queued twice.
TEST_F(SchedulerTest, FocusMatchesAllFireAndTheirRunsWaitTheirTurn) {
  OneRunner runner;
  runner.attach(hooks);
  runner.running = true;  // something else runs when the window comes up
  set({focus("f1", "editor"), focus("f2", "editor")});
  WindowFocusWatcher watcher;
  EXPECT_EQ(watcher.cycle(list, "Editor", kNow, hooks), 2u);
  for (const auto& s : now_list()) EXPECT_EQ(s.last_run_at, kNow) << s.id;
  EXPECT_EQ(saves.size(), 1u);
  EXPECT_TRUE(fired_ids().empty());
  EXPECT_EQ(watcher.waiting(), 2u);

  // Away and back 5 s later: held by the 30 s rule, nothing more waits.
  EXPECT_EQ(watcher.cycle(list, "Other", plus(kNow, 5), hooks), 0u);
  EXPECT_EQ(watcher.cycle(list, "Editor", plus(kNow, 5), hooks), 0u);
  runner.running = false;
  EXPECT_EQ(watcher.start_waiting(list, hooks), 1u);
  EXPECT_EQ(watcher.start_waiting(list, hooks), 0u);  // f1 runs now
  // Back after 30 s while f2 still waits: f1 fires again, f2 is not queued twice.
  EXPECT_EQ(watcher.cycle(list, "Other", plus(kNow, 40), hooks), 0u);
  EXPECT_EQ(watcher.cycle(list, "Editor", plus(kNow, 40), hooks), 1u);
  runner.running = false;
  while (watcher.waiting() != 0) {
    EXPECT_EQ(watcher.start_waiting(list, hooks), 1u);
    runner.running = false;
  }
  EXPECT_EQ(runner.started, (std::vector<std::string>{"f1", "f2", "f1"}));
  EXPECT_EQ(fired_ids(), runner.started);
}

// A window-focus start that fails is marked like a start (the 30 s rule
// holds it) and told once: the same failure at later title changes says
// nothing more, a new failure or a start after it does.
TEST_F(SchedulerTest, FocusStartFailureIsToldOnce) {
  OneRunner runner;
  runner.attach(hooks);
  runner.broken.insert("target-f");
  set({focus("f", "editor")});
  WindowFocusWatcher watcher;
  DiagCapture diag;
  EXPECT_EQ(watcher.cycle(list, "Editor 1", kNow, hooks), 1u);
  EXPECT_EQ(now_list()[0].last_run_at, kNow);
  EXPECT_EQ(watcher.cycle(list, "Editor 2", plus(kNow, 10), hooks), 0u);  // held by the 30 s rule
  for (int i = 0; i < 3; ++i) watcher.cycle(list, "Editor " + std::to_string(i), plus(kNow, 40 * (i + 1)), hooks);
  EXPECT_EQ(diag.lines(), std::vector<std::string>{"schedule_triggered 実行エラー: 行 1: 不明なコマンドです: X"});
  EXPECT_EQ(shell.payloads("schedule_failed").size(), 1u);

  runner.broken.clear();
  watcher.cycle(list, "Editor ok", plus(kNow, 200), hooks);
  runner.running = false;
  runner.broken.insert("target-f");
  watcher.cycle(list, "Editor again", plus(kNow, 240), hooks);
  EXPECT_EQ(shell.payloads("schedule_failed").size(), 2u);
  EXPECT_EQ(fired_ids(), std::vector<std::string>{"f"});
}

// A waiting run whose schedule was switched off or deleted meanwhile is dropped.
TEST_F(SchedulerTest, FocusRunDroppedWhenItsScheduleGoesWhileWaiting) {
  OneRunner runner;
  runner.attach(hooks);
  runner.running = true;
  set({focus("off", "editor"), focus("gone", "editor"), focus("kept", "editor")});
  WindowFocusWatcher watcher;
  EXPECT_EQ(watcher.cycle(list, "Editor", kNow, hooks), 3u);
  {
    auto l = list.lock();
    (*l)[0].enabled = false;
    l->erase(l->begin() + 1);
  }
  runner.running = false;
  EXPECT_EQ(watcher.start_waiting(list, hooks), 1u);
  EXPECT_EQ(runner.started, std::vector<std::string>{"kept"});
  EXPECT_EQ(watcher.waiting(), 0u);
}

// The loops on the virtual clock (one loop per clock, so that each sets the
// pace alone): the first due cycle comes 5 s after the start, the first focus
// cycle 500 ms after it.
class SchedulerLoopTest : public ::testing::Test {
 protected:
  SchedulerLoopTest() : plat(desktop.platform()) {
    desktop.clock().set_utc(start.to_system());
    platform::sim::SimWindow win;
    win.title = "Report - Editor";
    desktop.add_window(win);
    *list->lock() = {schedule("once", ScheduleTrigger::Once{start}, start), focus("f", "editor")};
    hooks.sink = &shell;
    hooks.target_readable = [](const Schedule&) { return true; };
    hooks.save = [this](const std::vector<Schedule>&) -> Status {
      stop.request();  // one cycle that fired is enough
      return {};
    };
  }
  const Timestamp start{1'800'000'000, 0};
  platform::sim::SimDesktop desktop;
  platform::Platform plat;
  state::SharedScheduleList list = state::new_schedule_list();
  state::testing::RecordingSink shell;
  SchedulerHooks hooks;
  core::StopSignal stop;
};

TEST_F(SchedulerLoopTest, DueLoopFirstLooksAfterFiveSeconds) {
  std::thread([&] { schedule_due_task(list, hooks, plat.clock, stop); }).join();
  const auto l = snapshot_schedules(*list);
  EXPECT_EQ(l[0].last_run_at, plus(start, 5));
  EXPECT_FALSE(l[0].enabled);
  EXPECT_EQ(l[1].last_run_at, std::nullopt);
  EXPECT_EQ(shell.payloads("schedule_triggered").size(), 1u);
}

TEST_F(SchedulerLoopTest, FocusLoopFirstLooksAfterHalfASecond) {
  std::thread([&] { window_focus_task(list, hooks, plat.windows, plat.clock, stop); }).join();
  const auto l = snapshot_schedules(*list);
  EXPECT_EQ(l[0].last_run_at, std::nullopt);
  EXPECT_EQ(l[1].last_run_at, plus(start, 0, 500'000'000));
  EXPECT_EQ(shell.payloads("schedule_triggered").size(), 1u);
}

// A schedule that waits for a run starts within 200 ms of its end, not at
// the next 5-second cycle.
TEST_F(SchedulerLoopTest, AWaitingScheduleStartsSoonAfterTheRunEnds) {
  *list->lock() = {schedule("a", ScheduleTrigger::Once{start}, start),
                   schedule("b", ScheduleTrigger::Once{start}, start)};
  std::vector<std::chrono::nanoseconds> started;
  std::chrono::nanoseconds ends_at{};
  hooks.busy = [&] { return !started.empty() && desktop.clock().elapsed() < ends_at; };
  hooks.start = [&](const Schedule&) -> Result<bool> {
    started.push_back(desktop.clock().elapsed());
    ends_at = desktop.clock().elapsed() + 7300ms;  // the first run lasts 7.3 s
    return true;
  };
  hooks.save = [&](const std::vector<Schedule>&) -> Status {
    if (started.size() == 2) stop.request();
    return {};
  };
  std::thread([&] { schedule_due_task(list, hooks, plat.clock, stop); }).join();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], 5s);
  EXPECT_GE(started[1], 12300ms);
  EXPECT_LE(started[1], 12500ms);
}

// A stop ends either loop's sleep at once: on a clock that never moves by
// itself, the loop returns without any time having passed.
TEST_F(SchedulerLoopTest, AStopEndsTheSleepWithoutTimePassing) {
  for (const bool due : {true, false}) {
    platform::sim::VirtualClock still(platform::sim::VirtualClock::Mode::Manual);
    core::StopSignal stop_now;
    std::thread loop([&] {
      if (due)
        schedule_due_task(list, hooks, still, stop_now);
      else
        window_focus_task(list, hooks, plat.windows, still, stop_now);
    });
    ASSERT_TRUE(still.wait_for_sleepers(1));
    stop_now.request();
    loop.join();
    EXPECT_EQ(still.elapsed(), 0ns);
  }
  EXPECT_TRUE(shell.payloads("schedule_triggered").empty());
}

class ScheduleFileTest : public ::testing::Test {
 protected:
  ScheduleFileTest() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "velistra");
  }
  ~ScheduleFileTest() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("velistra-sched-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  storage::DataFolder data{dir / "velistra"};
  ScheduleLoader load = [this] { return data.schedules().load(); };
};

TEST_F(ScheduleFileTest, DamagedFileLeavesTheListEmptyWithOneLine) {
  std::ofstream(dir / "velistra" / "schedules.json") << "[{\"id\": 1";
  state::ScheduleList list;
  list.lock()->push_back(focus("x", "y"));
  DiagCapture diag;
  load_schedules_into(list, load);
  EXPECT_EQ(diag.lines(),
            std::vector<std::string>{"スケジュール読み込みエラー: スケジュールファイルの解析に失敗しました"});
  EXPECT_EQ(snapshot_schedules(list).size(), 1u);  // untouched
}

TEST_F(ScheduleFileTest, MissingTargetFileIsMissing) {
  // The store's real reads: no macro file for the id disables the schedule.
  state::ScheduleList list;
  Schedule s = schedule("a", ScheduleTrigger::Interval{60}, plus(kNow, -1));
  s.target_id = "0b7f1c2e-8a4d-4e0b-9c1a-2f3e4d5c6b7a";
  list.lock()->push_back(s);
  DiagCapture diag;
  SchedulerHooks hooks;  // the folder's stores only
  hooks.storage = &data;
  EXPECT_EQ(schedule_due_cycle(list, kNow, hooks), 0u);
  EXPECT_FALSE(snapshot_schedules(list)[0].enabled);
  EXPECT_TRUE(std::filesystem::exists(dir / "velistra" / "schedules.json"));
  state::ScheduleList reloaded;
  load_schedules_into(reloaded, load);
  ASSERT_EQ(snapshot_schedules(reloaded).size(), 1u);
  EXPECT_FALSE(snapshot_schedules(reloaded)[0].enabled);
}

}  // namespace
}  // namespace velistra::engine
