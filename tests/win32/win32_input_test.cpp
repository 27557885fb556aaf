// Synthesis, typing and the low-level hooks under Wine.
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/input_hook.h"
#include "platform/win32/input_synth.h"
#include "platform/win32/keys.h"
#include "win32_support.h"

using namespace velistra::platform;
using namespace velistra::platform::win32;
using namespace velistra::platform::win32::testing;
using namespace std::chrono_literals;

namespace {

struct HookRecorder {
  Win32InputHook hook;
  std::mutex m;
  std::vector<HookEvent> events;
  std::thread thread;

  void start() {
    thread = std::thread([this] {
      auto r = hook.listen([this](const HookEvent& e) {
        std::lock_guard lock(m);
        events.push_back(e);
      });
      EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    });
  }
  // The hook gives no readiness signal: probe with moves of our own until
  // one arrives, then forget what came so far.
  bool wait_ready(Win32Input& input) {
    const bool ready = eventually([&] {
      (void)input.move_to(5, 5);
      std::this_thread::sleep_for(20ms);
      std::lock_guard lock(m);
      return !events.empty();
    });
    std::this_thread::sleep_for(100ms);
    clear();
    return ready;
  }
  void stop() {
    hook.stop();
    thread.join();
  }
  std::vector<HookEvent> snapshot() {
    std::lock_guard lock(m);
    return events;
  }
  void clear() {
    std::lock_guard lock(m);
    events.clear();
  }
};

}  // namespace

TEST(Win32Input, TypedTextArrivesExactlyInAnEditControl) {
  TestWindow win(L"typing target", 100, 100, 400, 200, RGB(255, 255, 255));
  ASSERT_TRUE(win.focus_edit());
  Win32Input input;
  const std::u16string text = u"Hello 日本語 \U0001F600";
  for (char16_t u : text) {
    ASSERT_TRUE(input.type_unit(u));
    std::this_thread::sleep_for(5ms);  // the typing pace of scripts
  }
  const std::string expected = "Hello 日本語 \U0001F600";
  EXPECT_TRUE(eventually([&] { return win.edit_text() == expected; })) << win.edit_text();
}

TEST(Win32Input, MovesAndCursorPosition) {
  Win32Input input;
  ASSERT_TRUE(input.move_to(321.4, 123.6));
  auto at = [&](int x, int y) {
    auto p = input.position();
    return p && *p == PointI{x, y};
  };
  EXPECT_TRUE(eventually([&] { return at(321, 124); }));
  ASSERT_TRUE(input.set_position({10, 20}));
  EXPECT_TRUE(eventually([&] { return at(10, 20); }));
  // Off the desktop: its nearest corner.
  ASSERT_TRUE(input.move_to(5000, -40));
  EXPECT_TRUE(eventually([&] { return at(1279, 0); }));
}

TEST(Win32Input, HookMarksOurSynthesisButNotXInputOrOtherProgramsInjections) {
  TestWindow win(L"hook target", 0, 0, 300, 300, RGB(255, 255, 255));
  ASSERT_TRUE(win.focus_edit());
  Win32Input input;
  HookRecorder rec;
  rec.start();
  ASSERT_TRUE(rec.wait_ready(input));

  ASSERT_EQ(run_unix("xdotool keydown a keyup a"), 0);
  ASSERT_TRUE(input.key_down(HookKey::KeyB));
  ASSERT_TRUE(input.key_up(HookKey::KeyB));
  // Injected by someone else: flagged by the system, but not ours.
  INPUT other{};
  other.type = INPUT_KEYBOARD;
  other.ki.wVk = 'C';
  ASSERT_EQ(SendInput(1, &other, sizeof other), 1u);
  other.ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(1, &other, sizeof other), 1u);
  ASSERT_EQ(run_unix("xdotool mousemove 100 200"), 0);
  ASSERT_TRUE(input.move_to(300, 400));
  ASSERT_TRUE(input.button_down({HookButton::Right}));
  ASSERT_TRUE(input.button_up({HookButton::Right}));
  ASSERT_TRUE(input.button_down({HookButton::Other, 5}));
  ASSERT_TRUE(input.button_up({HookButton::Other, 5}));
  ASSERT_TRUE(input.wheel(-1, 2));
  ASSERT_EQ(run_unix("xdotool click 5"), 0);
  ASSERT_EQ(run_unix("xdotool click 1"), 0);

  using T = HookEvent::Type;
  struct Want {
    T type;
    HookKey key;
    double x, y;
    std::int64_t dx, dy;
    HookButton button;
    bool injected;
  };
  const std::vector<Want> want = {
      {T::KeyPressed, HookKey::KeyA, 0, 0, 0, 0, {}, false},
      {T::KeyReleased, HookKey::KeyA, 0, 0, 0, 0, {}, false},
      {T::KeyPressed, HookKey::KeyB, 0, 0, 0, 0, {}, true},
      {T::KeyReleased, HookKey::KeyB, 0, 0, 0, 0, {}, true},
      {T::KeyPressed, HookKey::KeyC, 0, 0, 0, 0, {}, false},
      {T::KeyReleased, HookKey::KeyC, 0, 0, 0, 0, {}, false},
      {T::PointerMoved, {}, 100, 200, 0, 0, {}, false},
      {T::PointerMoved, {}, 300, 400, 0, 0, {}, true},
      {T::ButtonPressed, {}, 0, 0, 0, 0, {HookButton::Right}, true},
      {T::ButtonReleased, {}, 0, 0, 0, 0, {HookButton::Right}, true},
      {T::ButtonPressed, {}, 0, 0, 0, 0, {HookButton::Other, 5}, true},
      {T::ButtonReleased, {}, 0, 0, 0, 0, {HookButton::Other, 5}, true},
      {T::WheelScrolled, {}, 0, 0, -1, 0, {}, true},
      {T::WheelScrolled, {}, 0, 0, 0, 2, {}, true},
      {T::WheelScrolled, {}, 0, 0, 0, -1, {}, false},
      {T::ButtonPressed, {}, 0, 0, 0, 0, {HookButton::Left}, false},
      {T::ButtonReleased, {}, 0, 0, 0, 0, {HookButton::Left}, false},
  };
  ASSERT_TRUE(eventually([&] { return rec.snapshot().size() >= want.size(); })) << rec.snapshot().size();
  std::this_thread::sleep_for(200ms);
  rec.stop();
  const auto got = rec.snapshot();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].injected, want[i].injected);
    switch (want[i].type) {
      case T::KeyPressed:
      case T::KeyReleased: EXPECT_EQ(got[i].key, want[i].key); break;
      case T::PointerMoved:
        EXPECT_EQ(got[i].x, want[i].x);
        EXPECT_EQ(got[i].y, want[i].y);
        break;
      case T::WheelScrolled:
        EXPECT_EQ(got[i].delta_x, want[i].dx);
        EXPECT_EQ(got[i].delta_y, want[i].dy);
        break;
      default: EXPECT_EQ(got[i].button, want[i].button);
    }
  }
}

TEST(Win32Input, HookReportsEveryKeyAsItWasSynthesised) {
  // Each key identity with a virtual key goes out through SendInput and must
  // come back from the hook as itself: the extended flag keeps Enter and
  // keypad Enter, Insert and keypad 0, right Ctrl and left Ctrl apart.
  TestWindow win(L"keys target", 0, 0, 300, 300, RGB(255, 255, 255));
  ASSERT_TRUE(win.focus_edit());
  Win32Input input;
  HookRecorder rec;
  rec.start();
  ASSERT_TRUE(rec.wait_ready(input));
  std::vector<HookKey> sent;
  for (int k = 0; k <= int(HookKey::Unknown); ++k) {
    const auto key = HookKey(k);
    if (!virtual_key_for(key)) continue;
    sent.push_back(key);
    ASSERT_TRUE(input.key_down(key));
    ASSERT_TRUE(input.key_up(key));
  }
  EXPECT_EQ(virtual_key_for(HookKey::Function), std::nullopt);
  ASSERT_TRUE(eventually([&] { return rec.snapshot().size() >= 2 * sent.size(); }));
  rec.stop();
  std::vector<HookKey> pressed;
  for (const HookEvent& e : rec.snapshot()) {
    ASSERT_TRUE(e.injected);
    if (e.type == HookEvent::Type::KeyPressed) pressed.push_back(e.key);
  }
  EXPECT_EQ(pressed, sent);
}

TEST(Win32Input, HookListensOnceAtATimeAndAgainAfterStop) {
  Win32Input input;
  Win32InputHook idle;
  idle.stop();  // nothing listens: harmless
  for (int round = 0; round < 2; ++round) {
    HookRecorder rec;
    rec.start();
    ASSERT_TRUE(rec.wait_ready(input)) << "round " << round;
    // The hook procedures are the process's: a second listener is refused.
    Win32InputHook second;
    auto r = second.listen([](const HookEvent&) {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "入力フックは既に動作中です");
    rec.stop();
  }
}
