// Recording and playback on a real X server: input that another client
// injects is recorded through the global hook, played back through XTest, and
// lands on the same positions; our own played-back input (an F9 among it) is
// neither recorded nor taken for a hotkey.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "engine/keymap.h"
#include "engine/player.h"
#include "engine/recorder.h"
#include "platform/x11/x11_platform.h"
#include "support/eventually.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro; ours is a type

namespace velistra::engine {
namespace {

using namespace std::chrono_literals;
using platform::HookKey;
using state::HotkeyAction;
using storage::MacroEvent;

using test_support::eventually;

int xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }

// Reads the pointer back after every synthesised move, as the player makes them.
class PositionProbe final : public platform::InputSynth {
 public:
  PositionProbe(platform::InputSynth& inner, platform::Cursor& cursor) : inner_(inner), cursor_(cursor) {}
  Status key_down(HookKey k) override { return inner_.key_down(k); }
  Status key_up(HookKey k) override { return inner_.key_up(k); }
  Status button_down(platform::HookButton b) override { return inner_.button_down(b); }
  Status button_up(platform::HookButton b) override { return inner_.button_up(b); }
  Status wheel(std::int64_t dx, std::int64_t dy) override { return inner_.wheel(dx, dy); }
  Status type_unit(char16_t u) override { return inner_.type_unit(u); }
  Status move_to(double x, double y) override {
    auto s = inner_.move_to(x, y);
    const platform::PointI want{static_cast<int>(x), static_cast<int>(y)};
    platform::PointI seen{-1, -1};
    eventually([&] {
      auto p = cursor_.position();
      if (p) seen = *p;
      return p && *p == want;
    });
    positions.push_back(seen);
    return s;
  }
  std::vector<platform::PointI> positions;

 private:
  platform::InputSynth& inner_;
  platform::Cursor& cursor_;
};

std::vector<platform::PointI> moves_of(const std::vector<MacroEvent>& events) {
  std::vector<platform::PointI> out;
  for (const auto& e : events)
    if (const auto* m = std::get_if<MacroEvent::MouseMove>(&e.value)) out.push_back({m->x, m->y});
  return out;
}

TEST(X11RecordPlay, RecordedInputPlaysBackAtTheSamePositions) {
  auto backend = platform::x11::open_x11_platform();
  ASSERT_TRUE(backend.has_value()) << backend.error().message;
  auto p = (*backend)->platform();

  auto [htx, hotkey_rx] = state::make_channel<HotkeyAction>();
  state::Recorder recorder(htx);
  RecorderThreads threads(recorder, p.hook, p.clock);
  ASSERT_TRUE(threads.start());

  auto begin = [&] { ASSERT_TRUE(engine::begin_recording(recorder, p.clock.monotonic())); };
  // The hook gives no readiness signal: probe with another client's moves.
  begin();
  ASSERT_TRUE(eventually([&] {
    (void)xdotool("mousemove 3 3 mousemove 4 4");
    return !recorder.input_buffer.snapshot().empty();
  }));
  (void)stop_recorder(recorder);
  while (hotkey_rx.try_recv()) {
  }

  begin();
  ASSERT_EQ(xdotool("mousemove 100 200 sleep 0.05 mousemove 300 400 sleep 0.05 "
                    "mousemove 640 480 sleep 0.05 click 1"),
            0);
  // The release is the command's last input.
  ASSERT_TRUE(eventually([&] {
    const auto inputs = recorder.input_buffer.snapshot();
    return !inputs.empty() && inputs.back().event.type == platform::HookEvent::Type::ButtonReleased;
  }));
  const auto recorded = stop_recorder(recorder);
  const std::vector<platform::PointI> want = {{100, 200}, {300, 400}, {640, 480}};
  EXPECT_EQ(moves_of(recorded), want);
  ASSERT_GE(recorded.size(), 5u);
  EXPECT_EQ(recorded[recorded.size() - 2],
            MacroEvent(MacroEvent::MouseDown{recorded[recorded.size() - 2].delay(), storage::MouseButton::Left}));

  // Play it back, with an F9 press that must not count as the record hotkey,
  // while a recording is on that must stay empty.
  // The move to the start point has reached the hook before the recording that must stay empty.
  auto moved_to = [&](platform::PointI at) {
    return eventually([&] {
      const auto inputs = recorder.input_buffer.snapshot();
      for (auto it = inputs.rbegin(); it != inputs.rend(); ++it)
        if (it->event.type == platform::HookEvent::Type::PointerMoved)
          return int(it->event.x) == at.x && int(it->event.y) == at.y;
      return false;
    });
  };
  begin();
  ASSERT_EQ(xdotool("mousemove 1 1"), 0);
  ASSERT_TRUE(moved_to({1, 1}));
  (void)stop_recorder(recorder);
  std::vector<MacroEvent> macro = recorded;
  macro.emplace_back(MacroEvent::KeyDown{0, key_to_vk(HookKey::F9)});
  macro.emplace_back(MacroEvent::KeyUp{0, key_to_vk(HookKey::F9)});
  begin();
  PositionProbe probe(p.input, p.cursor);
  state::RunFlags flags;
  PlaybackJob job;
  job.events = macro;
  job.total = macro.size();
  job.name = "x11";
  job.speed = 4.0;
  job.flags = &flags;
  ASSERT_TRUE(flags.try_claim());
  playback_loop(std::move(job), PlaybackDevices{probe, p.cursor, p.clock, {}});
  EXPECT_FALSE(flags.running);
  EXPECT_EQ(probe.positions, want);
  // Another client's move after the playback: once the hook has it, it has had every echo.
  ASSERT_EQ(xdotool("mousemove 7 7"), 0);
  ASSERT_TRUE(moved_to({7, 7}));
  const auto echoes = stop_recorder(recorder);
  EXPECT_EQ(echoes.size(), 1u);  // the other client's move alone
  EXPECT_EQ(moves_of(echoes), (std::vector<platform::PointI>{{7, 7}}));
  EXPECT_EQ(hotkey_rx.try_recv(), std::nullopt);

  // A real F9 from another client is a hotkey.
  ASSERT_EQ(xdotool("key F9"), 0);
  EXPECT_TRUE(eventually([&] { return hotkey_rx.try_recv() == HotkeyAction::Record; }));

  threads.stop();
}

// Whether the X server holds `sym`'s key down.
bool key_is_down(Display* d, KeySym sym) {
  char keys[32];
  XQueryKeymap(d, keys);
  const KeyCode code = XKeysymToKeycode(d, sym);
  return (keys[code / 8] >> (code % 8)) & 1;
}

// A recording stopped by its hotkey ends with that key's lone press. Played
// back, the key must come up at the end, and while the playback holds it
// the server's key repeat is ours: no hotkey, nothing recorded.
TEST(X11RecordPlay, PlaybackHoldsNothingAndItsRepeatsAreNoHotkey) {
  auto backend = platform::x11::open_x11_platform();
  ASSERT_TRUE(backend.has_value()) << backend.error().message;
  auto p = (*backend)->platform();
  Display* probe = XOpenDisplay(nullptr);
  ASSERT_NE(probe, nullptr);

  auto [htx, hotkey_rx] = state::make_channel<HotkeyAction>();
  state::Recorder recorder(htx);
  RecorderThreads threads(recorder, p.hook, p.clock);
  ASSERT_TRUE(threads.start());
  // The hook gives no readiness signal: wait until another client's F9 is seen.
  ASSERT_TRUE(eventually([&] {
    (void)xdotool("key F9");
    return hotkey_rx.try_recv() == HotkeyAction::Record;
  }));
  while (hotkey_rx.try_recv()) {
  }

  const std::uint32_t f9 = key_to_vk(HookKey::F9);
  const auto play = [&](std::vector<MacroEvent> macro) {
    state::RunFlags flags;
    PlaybackJob job;
    job.total = macro.size();
    job.events = std::move(macro);
    job.name = "held";
    job.flags = &flags;
    ASSERT_TRUE(flags.try_claim());
    playback_loop(std::move(job), PlaybackDevices{p.input, p.cursor, p.clock, {}});
  };

  // Held for longer than the server's repeat delay, during a recording.
  ASSERT_TRUE(engine::begin_recording(recorder, p.clock.monotonic()));
  play({MacroEvent::KeyDown{0, key_to_vk(HookKey::KeyA)}, MacroEvent::KeyUp{150, key_to_vk(HookKey::KeyA)},
        MacroEvent::KeyDown{0, f9}, MacroEvent::Wait{1500}});
  EXPECT_TRUE(eventually([&] { return !key_is_down(probe, XK_F9); }));
  // Another client's key marks the end of what the hook has delivered.
  ASSERT_EQ(xdotool("key F12"), 0);
  ASSERT_TRUE(eventually([&] {
    for (const auto& in : recorder.input_buffer.snapshot())
      if (in.event.key == HookKey::F12) return true;
    return false;
  }));
  EXPECT_EQ(hotkey_rx.try_recv(), std::nullopt);
  std::vector<HookKey> recorded;
  for (const auto& in : recorder.input_buffer.snapshot()) recorded.push_back(in.event.key);
  EXPECT_EQ(recorded, (std::vector<HookKey>{HookKey::F12, HookKey::F12}));
  (void)stop_recorder(recorder);

  // After our release, the user's own F9 is a hotkey again.
  ASSERT_EQ(xdotool("key F9"), 0);
  EXPECT_TRUE(eventually([&] { return hotkey_rx.try_recv() == HotkeyAction::Record; }));

  threads.stop();
  XCloseDisplay(probe);
}

}  // namespace
}  // namespace velistra::engine
