// Script runs: passes, events, the end guard and the starter.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "executor_fixture.h"
#include "state/run_flags.h"
#include "script/runs.h"
#include "state/event_sink.h"

namespace velistra::script::testing {
namespace {

using namespace std::chrono_literals;
namespace sim = platform::sim;

// Records the events of a run together with the `running` flag at the moment
// each one was sent.
class RecordingShell final : public state::EventSink {
 public:
  explicit RecordingShell(const std::atomic<bool>& running) : running_(running) {}
  struct Sent {
    std::string event;
    nlohmann::ordered_json payload;
    bool running;
  };
  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& s : sent()) out.push_back(s.event);
    return out;
  }

  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({std::string(event), payload, running_.load()});
    return {};
  }

 private:
  const std::atomic<bool>& running_;
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
};

class RunsTest : public ExecFixture {
 protected:
  RunsTest() : recorder(flags.running) {}

  ScriptRunJob job(std::string_view text, std::uint32_t loops = 1) {
    auto parsed = parse_script(text);
    EXPECT_TRUE(parsed.has_value());
    ScriptRunJob j;
    j.id = "s1";
    j.name = "demo";
    j.commands = parsed ? std::move(*parsed) : CommandList{};
    j.loop_count = loops;
    j.flags = &flags;
    j.sink = &recorder;
    return j;
  }
  // Runs on this thread, as the starter's thread would.
  void run_here(std::string_view text, std::uint32_t loops = 1) {
    flags.running = true;
    script_run_task(job(text, loops), env);
  }
  std::vector<nlohmann::ordered_json> payloads(std::string_view name) {
    std::vector<nlohmann::ordered_json> out;
    for (auto& s : recorder.sent())
      if (s.event == name) out.push_back(s.payload);
    return out;
  }

  state::RunFlags flags;
  RecordingShell recorder;
};

TEST_F(RunsTest, AFailedRunPrintsOneErrorLineThenStopsWithRunningClear) {
  run_here("SET x 1\nPRINT hi\nDIV x 0\nSET after 1");
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"script_progress", "script_progress", "script_print",
                                                        "script_progress", "script_print", "script_stopped"}));
  const auto sent = recorder.sent();
  EXPECT_EQ(sent[0].payload.dump(), R"({"step":0,"total":4,"id":"s1"})");
  EXPECT_EQ(sent[3].payload.dump(), R"({"step":2,"total":4,"id":"s1"})");
  EXPECT_EQ(sent[4].payload, "[ERROR] DIV: ゼロ除算エラー (変数: x)");
  EXPECT_EQ(sent[5].payload, "demo");
  EXPECT_FALSE(sent[5].running);  // already clear when the end is announced
  EXPECT_TRUE(sent[4].running);
  EXPECT_FALSE(flags.running.load());
}

TEST_F(RunsTest, PassesRepeatTheTopLevelAndKeepVariables) {
  run_here("ADD n 1\nBREAK\nIF n == 2\nPRINT second\nENDIF\nLOOP 10\nEND", 3);
  const auto progress = payloads("script_progress");
  ASSERT_EQ(progress.size(), 12u);  // one per top-level command, the LOOP counting once
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i]["step"], i % 4);
    EXPECT_EQ(progress[i]["total"], 4);
  }
  EXPECT_EQ(payloads("script_print"), std::vector<nlohmann::ordered_json>{"second"});
  EXPECT_EQ(payloads("script_stopped").size(), 1u);
}

TEST_F(RunsTest, AnEmptyScriptOnlyAnnouncesItsEnd) {
  run_here("# nothing\n\n", 0);
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"script_stopped"});
}

TEST_F(RunsTest, StopDuringALongWaitEndsTheRunWithinASlice) {
  clock.on_sleep = [this](std::chrono::nanoseconds t) {
    if (t >= 2000ms) flags.request_stop();
  };
  run_here("WAIT 10000\nPRINT never");
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"script_progress", "script_stopped"}));
  EXPECT_LE(elapsed_ms(), 2050);
}

// A stop while the prompt waits for its user closes it, the prompt gives
// the cancel value and the run ends without its next command.
TEST_F(RunsTest, StopDuringAPromptClosesItAndEndsTheRun) {
  desk.hold_prompts();
  ASSERT_TRUE(spawn_script_run(job("PROMPT name v\nPRINT after"), env));
  for (int i = 0; i < 500 && desk.prompts().empty(); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(desk.prompts().size(), 1u);
  const auto stopped_at = std::chrono::steady_clock::now();
  flags.request_stop();
  for (int i = 0; i < 500 && payloads("script_stopped").empty(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 200ms);
  ASSERT_EQ(payloads("script_stopped").size(), 1u);
  flags.join();
  EXPECT_TRUE(payloads("script_print").empty());
}

TEST_F(RunsTest, PauseHoldsTheRunBeforeTheNextProgressEvent) {
  bool saw_hold = false;
  clock.on_sleep = [&](std::chrono::nanoseconds t) {
    if (t >= 100ms && t < 1000ms) {
      flags.paused = true;
    } else if (flags.paused) {
      saw_hold = payloads("script_progress").size() == 1;  // the second one waits
      flags.paused = false;
    }
  };
  run_here("WAIT 100\nSET a 1\nPRINT done");
  EXPECT_TRUE(saw_hold);
  EXPECT_EQ(payloads("script_progress").size(), 3u);
  EXPECT_GE(elapsed_ms(), 1000);
}

TEST_F(RunsTest, AStopOrAnErrorReleasesHeldInputButANormalEndKeepsIt) {
  run_here("KEY_DOWN SHIFT\nMOUSE_DOWN RIGHT");
  EXPECT_EQ(desk.synth_log().size(), 2u);  // still held after a normal end

  desk.clear_synth_log();
  run_here("KEY_DOWN SHIFT\nMOUSE_DOWN RIGHT\nERROR boom");
  auto log = desk.synth_log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2].input, sim::SynthInput(sim::ButtonUp{platform::HookButton{platform::HookButton::Right, 0}}));
  EXPECT_EQ(log[3].input, sim::SynthInput(sim::KeyUp{platform::HookKey::ShiftLeft}));

  desk.clear_synth_log();
  clock.on_sleep = [this](std::chrono::nanoseconds) { flags.request_stop(); };
  run_here("KEY_DOWN CTRL\nWAIT 1000\nKEY_UP CTRL");
  log = desk.synth_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].input, sim::SynthInput(sim::KeyUp{platform::HookKey::ControlLeft}));

  // A waiting command that ends quietly on a stop, as the last command: the
  // run still ended by the stop.
  for (const char* last : {"WIN_WAIT never 5000", "WAIT_COLOR 0 0 1 2 3 5000"}) {
    SCOPED_TRACE(last);
    desk.clear_synth_log();
    flags.stop_requested = false;
    run_here(std::string("KEY_DOWN ALT\n") + last);
    log = desk.synth_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].input, sim::SynthInput(sim::KeyUp{platform::HookKey::Alt}));
  }
}

// Each run notes how it ended, for the execution log, before `running` clears.
TEST_F(RunsTest, EveryEndIsNotedWithItsOutcome) {
  struct Case {
    const char* text;
    bool stop_in_wait;
    state::RunOutcome outcome;
  } cases[] = {
      {"SET a 1", false, state::RunOutcome::Finished},
      {"WAIT 1000\nSET a 1", true, state::RunOutcome::Stopped},
      {"WIN_WAIT never 5000", true, state::RunOutcome::Stopped},  // ends quietly on the stop
      {"DIV a 0", false, state::RunOutcome::Failed},
      {"TRY\nERROR boom\nCATCH\nPRINT [ERROR] caught\nENDTRY", false, state::RunOutcome::Failed},
      {"WAIT 1000\nERROR late", true, state::RunOutcome::Stopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    flags.stop_requested = false;
    clock.on_sleep = [&](std::chrono::nanoseconds) {
      if (c.stop_in_wait) flags.request_stop();
    };
    bool running_at_note = false;
    std::optional<state::RunOutcome> noted;
    flags.ends.set_listener([&](const state::EndedRun& r) {
      running_at_note = flags.running;
      noted = r.outcome;
      EXPECT_EQ(r.name, "demo");
      return true;
    });
    run_here(c.text);
    EXPECT_EQ(noted, c.outcome);
    EXPECT_TRUE(running_at_note);
  }
  flags.ends.set_listener(nullptr);
}

TEST_F(RunsTest, ASynthesisedF5ReachesTheHookMarkedAsOurOwn) {
  // The hotkey bridge ignores injected presses, so a script's KEY F5 cannot
  // stop the run it belongs to.
  std::vector<platform::HookEvent> seen;
  std::mutex seen_mutex;
  auto& hook = desk.platform().hook;
  std::thread listener([&] {
    (void)hook.listen([&](const platform::HookEvent& e) {
      std::lock_guard lock(seen_mutex);
      seen.push_back(e);
    });
  });
  for (int i = 0; i < 500 && !desk.hook_listening(); ++i) std::this_thread::sleep_for(1ms);
  run_here("KEY F5\nPRINT still running");
  ASSERT_TRUE(desk.flush_hook());
  hook.stop();
  listener.join();
  EXPECT_EQ(payloads("script_print"), std::vector<nlohmann::ordered_json>{"still running"});
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& e : seen) {
    EXPECT_EQ(e.key, platform::HookKey::F5);
    EXPECT_TRUE(e.injected);
  }
}

TEST_F(RunsTest, TheStarterClaimsTheRunnerOnce) {
  flags.stop_requested = true;
  flags.paused = true;
  ScriptRunJob j = job("WAIT 50\nPRINT a");
  j.speed = 0;  // raised to 0.01
  // The run's first sleep waits until the second start was tried: on virtual
  // time the whole run could otherwise end before it.
  std::promise<void> second_tried;
  clock.on_sleep = [gate = second_tried.get_future().share()](std::chrono::nanoseconds) { gate.wait(); };
  const bool first = spawn_script_run(std::move(j), env);
  const bool second = spawn_script_run(job("PRINT b"), env);
  second_tried.set_value();
  ASSERT_TRUE(first);
  EXPECT_FALSE(second);  // busy
  // The end event comes last; wait for it, not only for `running`.
  for (int i = 0; i < 500 && payloads("script_stopped").empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(payloads("script_stopped").size(), 1u);
  EXPECT_FALSE(flags.running.load());
  flags.join();  // the run's thread has returned
  EXPECT_EQ(payloads("script_print"), std::vector<nlohmann::ordered_json>{"a"});
  EXPECT_GE(elapsed_ms(), 5000);  // 50 ms at speed 0.01
}

TEST(RunGuard, ClearsRunningBeforeTheEndCallbackOnUnwinding) {
  std::atomic<bool> running{true};
  bool was_running = true;
  try {
    ScriptRunGuard guard(running, [&] { was_running = running.load(); });
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(running.load());
  EXPECT_FALSE(was_running);
}

}  // namespace
}  // namespace velistra::script::testing
