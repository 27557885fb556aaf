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
  ~HookRecorder() {
    if (thread.joinable()) stop();
  }
  // The hook gives no readiness signal: probe with moves of our own (a move
  // to where the pointer is reports nothing) until one arrives, then forget
  // what came so far. The probes stay inside the test windows: the ones
  // before the hook is in move the X pointer.
  bool wait_ready(Win32Input& input) {
    int probe = 0;
    const bool ready = eventually([&] {
      (void)input.move_to(150 + probe++ % 2, 150);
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

// One line per event with the fields its type gives, for comparing lists.
std::vector<std::string> describe(const std::vector<HookEvent>& events) {
  std::vector<std::string> out;
  for (const HookEvent& e : events) {
    using T = HookEvent::Type;
    std::string line;
    switch (e.type) {
      case T::KeyPressed: line = "key down " + std::to_string(int(e.key)); break;
      case T::KeyReleased: line = "key up " + std::to_string(int(e.key)); break;
      case T::ButtonPressed:
      case T::ButtonReleased:
        line = std::string(e.type == T::ButtonPressed ? "button down " : "button up ") +
               std::to_string(int(e.button.kind)) + "/" + std::to_string(int(e.button.number));
        break;
      case T::PointerMoved: line = "move " + std::to_string(e.x) + "," + std::to_string(e.y); break;
      case T::WheelScrolled: line = "wheel " + std::to_string(e.delta_x) + "," + std::to_string(e.delta_y); break;
    }
    out.push_back(line + (e.injected ? " (ours)" : ""));
  }
  return out;
}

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
  EXPECT_TRUE(eventually([&] { return at(1919, 0); }));
}

TEST(Win32Input, HookMarksOurSynthesisButNotXInputOrOtherProgramsInjections) {
  TestWindow win(L"hook target", 0, 0, 300, 300, RGB(255, 255, 255));
  ASSERT_TRUE(win.focus_edit());
  Win32Input input;
  // Without a window manager X gives the keys to the window under the
  // pointer: first make sure that X keys reach ours.
  ASSERT_TRUE(input.move_to(150, 150));
  ASSERT_TRUE(eventually(
      [&] { return run_unix("xdotool type x") == 0 && eventually([&] { return !win.edit_text().empty(); }, 500ms); }));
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
      // Wine keeps the X pointer where it was while a mouse hook listens,
      // and follows it back when the next X button comes.
      {T::PointerMoved, {}, 100, 200, 0, 0, {}, false},
      {T::WheelScrolled, {}, 0, 0, 0, -1, {}, false},
      {T::ButtonPressed, {}, 0, 0, 0, 0, {HookButton::Left}, false},
      {T::ButtonReleased, {}, 0, 0, 0, 0, {HookButton::Left}, false},
  };
  // Wine may report one X move twice; a repeat says nothing new.
  auto reported = [&] {
    std::vector<HookEvent> out;
    for (const HookEvent& e : rec.snapshot()) {
      if (!out.empty() && e.type == T::PointerMoved && out.back().type == T::PointerMoved && out.back().x == e.x &&
          out.back().y == e.y && out.back().injected == e.injected)
        continue;
      out.push_back(e);
    }
    return out;
  };
  ASSERT_TRUE(eventually([&] { return reported().size() >= want.size(); }))
      << ::testing::PrintToString(describe(reported()));
  std::this_thread::sleep_for(200ms);
  rec.stop();
  std::vector<HookEvent> expected;
  for (const Want& w : want) {
    HookEvent e;
    e.type = w.type;
    e.key = w.key;
    e.x = w.x;
    e.y = w.y;
    e.delta_x = w.dx;
    e.delta_y = w.dy;
    e.button = w.button;
    e.injected = w.injected;
    expected.push_back(e);
  }
  EXPECT_EQ(describe(reported()), describe(expected));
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
