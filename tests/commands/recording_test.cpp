/*
 * Follows a recording from start through pause, setting aside, saving and discarding, with inputs
 * pushed into the recorder's buffer instead of coming from a hook. A recording can be held in two
 * places: in the running recorder, or in the pending events after stop_recording_pending. Saving
 * takes the pending events first and stops the recorder only when there are none. Once neither
 * place holds a recording, saving and discarding are refused. The last tests cover positions
 * stored relative to a window and shifted back for playback.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "engine/player.h"

namespace velistra::commands::testing {
namespace {

using platform::HookEvent;
using storage::MacroEvent;

// What the recorder's drain would have buffered.
void captured(CommandFixture& f, std::vector<HookEvent> events) {
  // The guard lives until the function returns, so the whole batch goes in under one lock.
  auto buffer = f.state().recorder.input_buffer.lock();
  // Times go on from the last buffered input in steps of 10 ms: an empty buffer gets 10, 20 and so
  // on, and a later batch continues from there. back() is called only when there is an element.
  std::uint64_t at = buffer->empty() ? 0 : buffer->back().at_ms;
  for (auto& e : events) buffer->push_back(state::RecordedInput{e, at += 10});
}

HookEvent move(double x, double y) {
  HookEvent e;
  e.type = HookEvent::Type::PointerMoved;
  e.x = x;
  e.y = y;
  return e;
}

// No position is set, so a recorded scroll sits at 0, 0 wherever the pointer moved before. The
// expected scroll positions in the round trip test depend on this.
HookEvent wheel(std::int64_t dy) {
  HookEvent e;
  e.type = HookEvent::Type::WheelScrolled;
  e.delta_y = dy;
  return e;
}

json bool_of(CommandFixture& f, const char* command) { return f.call(command).value(); }

TEST(Recording, StartWhileRecordingKeepsBufferClockAndPause) {
  CommandFixture f;
  EXPECT_EQ(f.call("pause_recording").text, "null");
  EXPECT_EQ(bool_of(f, "is_recording_paused"), true);  // also while idle
  EXPECT_EQ(f.call("start_recording").text, "null");
  EXPECT_EQ(bool_of(f, "is_recording"), true);
  // Starting clears a pause that was set while idle; otherwise the new recording would begin
  // paused.
  EXPECT_EQ(bool_of(f, "is_recording_paused"), false);
  captured(f, {move(1, 2)});
  const auto started = *f.state().recorder.start_instant.snapshot();
  // Time moves on so that a second start that set the instant again would give a different value
  // below.
  f.clock().advance(std::chrono::seconds(1));
  f.call("pause_recording");
  EXPECT_EQ(f.call("start_recording").text, "null");
  EXPECT_EQ(f.state().recorder.input_buffer.snapshot().size(), 1u);
  EXPECT_EQ(*f.state().recorder.start_instant.snapshot(), started);
  // The second start leaves the pause alone as well, unlike a start from idle.
  EXPECT_EQ(bool_of(f, "is_recording_paused"), true);
  f.call("resume_recording");
  EXPECT_EQ(bool_of(f, "is_recording_paused"), false);
}

TEST(Recording, StopWithAndWithoutSetAsideEvents) {
  CommandFixture f;
  // Without anything set aside: the recorder is stopped and its buffer saved.
  f.call("start_recording");
  captured(f, {move(1, 2), move(3, 4)});
  auto saved = f.call("stop_recording", {{"name", ""}});
  ASSERT_TRUE(saved.ok) << saved.text;
  // An empty name is accepted when a recording is saved.
  EXPECT_EQ(saved.value()["name"], "");
  EXPECT_EQ(saved.value()["events"].size(), 2u);
  // Without relative coordinates no origin is stored, which marks the positions as screen
  // positions.
  EXPECT_EQ(saved.value()["coord_origin"], nullptr);
  EXPECT_EQ(bool_of(f, "is_recording"), false);
  EXPECT_EQ(f.call("list_macros").value()[0]["id"], saved.value()["id"]);

  // Set aside, then a new recording: the stop saves the set-aside events and
  // the new recording goes on.
  f.call("start_recording");
  captured(f, {move(5, 6)});
  EXPECT_EQ(f.call("stop_recording_pending").text, "null");
  EXPECT_EQ(bool_of(f, "is_recording"), false);
  f.call("start_recording");
  // Two events against the one set aside, so the size of the saved macro tells which of the two
  // recordings was taken.
  captured(f, {move(7, 8), move(9, 9)});
  auto earlier = f.call("stop_recording", {{"name", "earlier"}});
  ASSERT_TRUE(earlier.ok) << earlier.text;
  ASSERT_EQ(earlier.value()["events"].size(), 1u);
  EXPECT_EQ(earlier.value()["events"][0]["x"], 5);
  EXPECT_EQ(bool_of(f, "is_recording"), true);
  // A successful save uses up the pending events, so the next stop turns to the recorder.
  EXPECT_FALSE(f.state().pending_events.snapshot().has_value());

  // A set-aside empty list is saved as it is, without stopping the recorder.
  *f.state().pending_events.lock() = std::vector<MacroEvent>{};
  auto empty = f.call("stop_recording", {{"name", "empty"}});
  ASSERT_TRUE(empty.ok);
  EXPECT_TRUE(empty.value()["events"].empty());
  EXPECT_EQ(bool_of(f, "is_recording"), true);

  // A missing name is the bridge's refusal, and nothing is taken.
  f.call("stop_recording_pending");
  auto refused = f.call("stop_recording", json::object());
  EXPECT_EQ(refused.text,
            "invalid args `name` for command `stop_recording`: command stop_recording missing required key name");
  EXPECT_TRUE(f.state().pending_events.snapshot().has_value());
}

TEST(Recording, CancelDropsTheSetAsideEventsAndTellsEveryWindow) {
  CommandFixture f;
  f.call("start_recording");
  captured(f, {move(1, 1), move(2, 2)});
  f.call("stop_recording_pending");
  EXPECT_EQ(f.call("cancel_recording").text, "null");
  // One event in all, with null as its payload.
  EXPECT_EQ(f.shell().payloads("recording_cancelled"), std::vector<nlohmann::ordered_json>{nullptr});
  EXPECT_FALSE(f.state().pending_events.snapshot().has_value());

  // A running recording, and a shell that cannot send: still null.
  f.call("start_recording");
  // The discard must not depend on the event getting through: the command still answers null and
  // the recorder still stops.
  f.shell().fail_emits(true);
  EXPECT_EQ(f.call("cancel_recording").text, "null");
  EXPECT_EQ(bool_of(f, "is_recording"), false);
}

// Once a recording is saved or discarded, a late Save or Discard (a name prompt that outlived its
// recording) is refused: the buffer still holds the old inputs, which must not come back as a copy
// or an empty macro.
TEST(Recording, SaveOrDiscardOfARecordingNoLongerHeldIsRefused) {
  // Each function brings a fresh fixture to a state in which no recording is held. An ASSERT
  // inside one of them returns from that function only, so the loop below goes on even after a
  // failure there.
  const std::vector<std::pair<const char*, std::function<void(CommandFixture&)>>> cases = {
      {"never recorded", [](CommandFixture&) {}},
      {"set aside, then discarded",
       [](CommandFixture& f) {
         f.call("start_recording");
         captured(f, {move(1, 1)});
         f.call("stop_recording_pending");
         f.call("cancel_recording");
       }},
      {"set aside, then saved",
       [](CommandFixture& f) {
         f.call("start_recording");
         captured(f, {move(1, 1)});
         f.call("stop_recording_pending");
         ASSERT_TRUE(f.call("stop_recording", {{"name", "first"}}).ok);
       }},
      {"saved while running",
       [](CommandFixture& f) {
         f.call("start_recording");
         captured(f, {move(1, 1)});
         ASSERT_TRUE(f.call("stop_recording", {{"name", "first"}}).ok);
       }},
  };
  for (const auto& [label, before] : cases) {
    CommandFixture f;
    before(f);
    // The cases differ in what they have already saved or cancelled, so both counts are taken here
    // and compared after the refusals.
    const auto macros = f.call("list_macros").value().size();
    const auto cancelled = f.shell().payloads("recording_cancelled").size();
    // Saving is tried again after the discard, to show that a refused discard does not make the
    // old inputs available again.
    for (const char* command : {"stop_recording", "cancel_recording", "stop_recording"}) {
      auto refused = f.call(command, {{"name", "late"}});
      EXPECT_FALSE(refused.ok) << label << ": " << command;
      EXPECT_EQ(refused.text, "記録中または保存待ちの記録がありません") << label << ": " << command;
    }
    EXPECT_EQ(f.call("list_macros").value().size(), macros) << label;
    EXPECT_EQ(f.shell().payloads("recording_cancelled").size(), cancelled) << label;
    // A new recording is held again.
    f.call("start_recording");
    // The refusals must not stick: starting anew is enough for a save to be accepted.
    EXPECT_TRUE(f.call("stop_recording", {{"name", "next"}}).ok) << label;
  }
}

TEST(Recording, FailedSaveKeepsTheSetAsideEventsForARetry) {
  CommandFixture f;
  f.call("start_recording");
  captured(f, {move(1, 1), move(2, 2), move(3, 3)});
  f.call("stop_recording_pending");
  // A file where the macro folder belongs makes the save fail.
  std::filesystem::create_directories(f.dir().data());
  // The temporary stream is closed at the end of the statement, so the file is in place before the
  // command runs. A folder cannot be created where a file of that name exists.
  std::ofstream(f.dir().data() / "macros") << "x";
  auto failed = f.call("stop_recording", {{"name", "n"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "マクロ保存ディレクトリの作成に失敗しました");
  // The events must still be pending after the failure, because the recorder has already stopped
  // and the retry has no other source.
  ASSERT_TRUE(f.state().pending_events.snapshot().has_value());

  std::filesystem::remove(f.dir().data() / "macros");
  auto retried = f.call("stop_recording", {{"name", "n"}});
  ASSERT_TRUE(retried.ok) << retried.text;
  EXPECT_EQ(retried.value()["events"].size(), 3u);
}

// One round trip: where the window is at recording and at playback, what the file must hold, and
// where the pointer must go. An empty window position means that there is no window at that time,
// and a null origin that the positions are stored as screen positions.
struct RelativeCase {
  const char* label;
  std::optional<platform::PointI> window_at_record;
  std::optional<platform::PointI> window_at_play;
  json stored_origin;
  std::pair<int, int> stored_move;
  std::pair<int, int> stored_scroll;
  std::pair<double, double> played_move;
};

TEST(Recording, WindowRelativeRoundTrip) {
  // Stored positions are the screen position minus the origin: 130 - 100 = 30 and 70 - 50 = 20,
  // and for the scroll at 0, 0 they are -100 and -50. Playback adds the origin of the window found
  // then: 30 + 200 = 230 and 20 + 30 = 50. Without a window it falls back to the stored origin and
  // gives 130, 70 again. A macro recorded without a window has no origin, so a window at playback
  // does not move it.
  const RelativeCase cases[] = {
      {"unmoved", platform::PointI{100, 50}, platform::PointI{100, 50}, {100, 50}, {30, 20}, {-100, -50}, {130, 70}},
      {"moved", platform::PointI{100, 50}, platform::PointI{200, 30}, {100, 50}, {30, 20}, {-100, -50}, {230, 50}},
      {"absent at play", platform::PointI{100, 50}, std::nullopt, {100, 50}, {30, 20}, {-100, -50}, {130, 70}},
      {"absent at record", std::nullopt, platform::PointI{200, 30}, nullptr, {130, 70}, {0, 0}, {130, 70}},
  };
  for (const auto& c : cases) {
    CommandFixture f;
    f.state().settings.lock()->use_relative_coords = true;
    std::optional<platform::WindowId> window;
    if (c.window_at_record) {
      platform::sim::SimWindow w;
      w.origin = *c.window_at_record;
      window = f.desktop().add_window(w);
    }
    f.call("start_recording");
    captured(f, {move(130, 70), wheel(1)});
    auto saved = f.call("stop_recording", {{"name", c.label}});
    ASSERT_TRUE(saved.ok) << saved.text;
    auto macro = saved.value();
    EXPECT_EQ(macro["coord_origin"], c.stored_origin) << c.label;
    EXPECT_EQ(macro["events"][0]["x"], c.stored_move.first) << c.label;
    EXPECT_EQ(macro["events"][0]["y"], c.stored_move.second) << c.label;
    EXPECT_EQ(macro["events"][1]["x"], c.stored_scroll.first) << c.label;
    EXPECT_EQ(macro["events"][1]["y"], c.stored_scroll.second) << c.label;

    // The recording's window goes first, so that playback sees either the window of this case or
    // none.
    if (window) f.desktop().remove_window(*window);
    f.desktop().set_foreground(std::nullopt);
    if (c.window_at_play) {
      platform::sim::SimWindow w;
      w.origin = *c.window_at_play;
      f.desktop().add_window(w);
    }
    // Clears the log so that its first entry below comes from the playback.
    f.desktop().clear_synth_log();
    ASSERT_EQ(f.call("start_playback", {{"id", macro["id"]}, {"speed", 1}, {"loopCount", 1}}).text, "null");
    ASSERT_TRUE(CommandFixture::eventually([&] { return !f.shell().payloads("playback_stopped").empty(); }));
    auto log = f.desktop().synth_log();
    ASSERT_FALSE(log.empty()) << c.label;
    const auto* first = std::get_if<platform::sim::MoveTo>(&log[0].input);
    // Has to end the test on failure, since the pointer is read right after.
    ASSERT_NE(first, nullptr) << c.label;
    EXPECT_EQ(first->x, c.played_move.first) << c.label;
    EXPECT_EQ(first->y, c.played_move.second) << c.label;
    // The stored file keeps its relative positions.
    EXPECT_EQ(f.call("load_macro", {{"id", macro["id"]}}).text, saved.text);
  }
}

// Positions past the 32-bit range stay at its edge instead of wrapping to
// the far side of the screen; within it a shift is undone exactly.
TEST(Recording, PositionShiftsSaturateAndUndoEachOther) {
  std::vector<MacroEvent> events = {MacroEvent::MouseMove{0, INT32_MIN, INT32_MAX}, MacroEvent::Scroll{0, 7, -7, 1, 2},
                                    MacroEvent::KeyDown{0, 65}};
  const auto original = events;
  // Both pointer coordinates are already at the edge and pushed outwards, so they stay. The scroll
  // is shifted from 7, -7 to 6, -6 with its amounts 1, 2 kept, and the key event has no position
  // to change.
  engine::shift_positions(events, -1, 1);
  EXPECT_EQ(std::get<MacroEvent::MouseMove>(events[0].value).x, INT32_MIN);
  EXPECT_EQ(std::get<MacroEvent::MouseMove>(events[0].value).y, INT32_MAX);
  EXPECT_EQ(std::get<MacroEvent::Scroll>(events[1].value), (MacroEvent::Scroll{0, 6, -6, 1, 2}));
  EXPECT_EQ(events[2], original[2]);
  engine::shift_positions(events, 1, -1);
  // Only the scroll is compared. The pointer move was held at the edge, so the opposite shift
  // takes its x to INT32_MIN + 1 and not back to where it began.
  EXPECT_EQ(std::get<MacroEvent::Scroll>(events[1].value), std::get<MacroEvent::Scroll>(original[1].value));
}

}  // namespace
}  // namespace velistra::commands::testing
