/*
 * Checks the headless shell and its recording subclass by calling them as the program would:
 * windows by label, events, dialogs, main-thread work, the run loop and page calls. Each test
 * builds its own shell, so no state passes from one to the next. The test thread plays the main
 * thread, and a test that starts a second thread joins it before ending.
 */
#include "shell/headless/headless_shell.h"
#include "shell/recording_shell.h"

#include <gtest/gtest.h>

#include <thread>

namespace velistra::shell {
namespace {

WindowConfig config(std::string label) {
  WindowConfig c;
  c.label = std::move(label);
  return c;
}

TEST(HeadlessShell, WindowsByLabel) {
  RecordingShell shell;
  ASSERT_TRUE(shell.create_window(config("main")));
  EXPECT_FALSE(shell.create_window(config("main"))) << "labels are unique";
  ASSERT_TRUE(shell.create_window(config("mini_player")));
  EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"main", "mini_player"}));

  auto mini = shell.window("mini_player");
  ASSERT_TRUE(mini);
  EXPECT_TRUE(mini->focus());
  EXPECT_TRUE(mini->start_dragging());
  EXPECT_EQ(shell.headless_window("mini_player")->focus_count(), 1);
  EXPECT_EQ(shell.headless_window("mini_player")->drag_count(), 1);
  // The pointer held since before the close keeps the window object alive, so the later focus() is
  // refused by a live object even though the shell no longer finds the label.
  EXPECT_TRUE(mini->close());
  EXPECT_EQ(shell.window("mini_player"), nullptr);
  EXPECT_FALSE(mini->focus()) << "a closed window refuses work";
  EXPECT_EQ(shell.window("nothing"), nullptr);
}

TEST(HeadlessShell, EmitsToEveryWindowAndRecords) {
  RecordingShell shell;
  ASSERT_TRUE(shell.emit("playback_stopped", "demo"));
  ASSERT_TRUE(shell.emit("recording_paused_changed", true));
  EXPECT_EQ(shell.payloads("playback_stopped"), (std::vector<nlohmann::ordered_json>{"demo"}));
  shell.fail_emits(true);
  EXPECT_FALSE(shell.emit("x", nullptr));
  EXPECT_EQ(shell.events().size(), 2u);
}

TEST(HeadlessShell, ToggleMaximiseTellsOnlyThatWindow) {
  RecordingShell shell;
  ASSERT_TRUE(shell.create_window(config("main")));
  ASSERT_TRUE(shell.create_window(config("mini_player")));
  auto main = shell.window("main");
  ASSERT_TRUE(main->toggle_maximize());
  EXPECT_EQ(main->is_maximized(), true);
  EXPECT_EQ(shell.window("mini_player")->is_maximized(), false);
  // Maximising main sends one event addressed to main, so the record holds a single entry with its
  // target set; an event for every window would have no target.
  const auto events = shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, kWindowResized);
  EXPECT_EQ(events[0].to, "main");
  ASSERT_TRUE(main->minimize());
  EXPECT_TRUE(shell.headless_window("main")->minimized());
}

TEST(HeadlessShell, KeepsOnlyTheLatestEvents) {
  RecordingShell shell;
  // Events 0 to 4105 are sent, 4106 in all. With room for 4096, the first ten (0 to 9) drop out,
  // leaving 10 at the front and 4105 at the back.
  for (std::size_t i = 0; i < RecordingShell::kEventTail + 10; ++i) ASSERT_TRUE(shell.emit("tick", i));
  const auto events = shell.events();
  ASSERT_EQ(events.size(), RecordingShell::kEventTail);
  EXPECT_EQ(events.front().payload, 10);
  EXPECT_EQ(events.back().payload, RecordingShell::kEventTail + 9);
}

TEST(HeadlessShell, CancelsEveryDialogAndHandsEventsToItsObserverOnly) {
  HeadlessShell shell;
  std::vector<std::string> heard;
  shell.set_event_observer([&](std::string_view event, const nlohmann::ordered_json&) { heard.emplace_back(event); });
  ASSERT_TRUE(shell.create_window(config("main")));
  ASSERT_TRUE(shell.emit("playback_stopped", "demo"));
  ASSERT_TRUE(shell.window("main")->toggle_maximize());  // to one window: no page hears it
  EXPECT_EQ(heard, (std::vector<std::string>{"playback_stopped"}));
  const FileFilter json{"JSON", {"json"}};
  EXPECT_EQ(shell.save_file_dialog(json, "velistra_backup.json"), std::nullopt);
  EXPECT_EQ(shell.open_file_dialog(json), std::nullopt);
  EXPECT_FALSE(shell.key_window().known);
}

TEST(HeadlessShell, RunOnMainFromWorkerWaitsForTheLoop) {
  RecordingShell shell;
  EXPECT_EQ(shell.run_on_main([] { return 7; }), 7) << "inline on the main thread";

  int result = 0;
  bool worker_was_main = true;
  std::thread worker([&] {
    worker_was_main = shell.is_main_thread();
    // The work reports where it ran: 42 on the main thread, -1 on any other, so the value alone
    // shows the hand-over took place.
    result = shell.run_on_main([&] { return shell.is_main_thread() ? 42 : -1; });
  });
  // Drive the loop until the worker's request has run.
  while (result == 0) {
    shell.run_pending();
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_FALSE(worker_was_main);
  EXPECT_EQ(result, 42);
}

TEST(HeadlessShell, RunCallsSetupThenLoopsUntilLastWindowCloses) {
  RecordingShell shell;
  bool setup_saw_main = false;
  auto code = shell.run({config("main")}, [&] {
    setup_saw_main = shell.window("main") != nullptr;
    // Closing is posted, not done in setup, so it happens once the loop runs. main is the only
    // window, so closing it ends run() with code 0.
    shell.post([&] { (void)shell.window("main")->close(); });
  });
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(setup_saw_main);
}

TEST(HeadlessShell, ExitEndsTheLoopWithItsCode) {
  RecordingShell shell;
  std::thread other;
  // The thread object lives outside the setup lambda so that it can be joined after run() returns;
  // destroying a std::thread that is still joinable would terminate the program.
  auto code = shell.run({config("main")}, [&] { other = std::thread([&] { shell.exit(3); }); });
  other.join();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 3);
}

TEST(HeadlessShell, DialogsAnswerFromTheQueueAndCancelWhenEmpty) {
  RecordingShell shell;
  // One answer serves two dialogs: save takes the path, then open finds the queue empty and is
  // cancelled. Both requests are recorded either way.
  shell.queue_dialog_answer(std::filesystem::path("/tmp/backup.json"));
  FileFilter json{"JSON", {"json"}};
  EXPECT_EQ(shell.save_file_dialog(json, "velistra_backup.json"), std::filesystem::path("/tmp/backup.json"));
  EXPECT_EQ(shell.open_file_dialog(json), std::nullopt);
  auto requests = shell.dialog_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].save);
  EXPECT_EQ(requests[0].default_name, "velistra_backup.json");
  EXPECT_FALSE(requests[1].save);
}

TEST(HeadlessShell, InvokeSettlesOnce) {
  RecordingShell shell;
  shell.set_invoke_handler([](IpcCall call, std::shared_ptr<Responder> reply) {
    // Both settling calls run before the handler returns, so answered_on_return is true and the
    // first answer stands.
    reply->resolve("1");
    reply->reject("ignored");
    return call.command == "known_command";
  });
  auto taken = shell.invoke("known_command");
  EXPECT_TRUE(taken.taken);
  EXPECT_TRUE(taken.answered_on_return);
  EXPECT_TRUE(taken.reply.get().ok);
  EXPECT_EQ(taken.reply.get().text, "1");
}

}  // namespace
}  // namespace velistra::shell
