// Synthesis, typing and the global hook on a real X server.
#include <cstdlib>
#include <mutex>
#include <thread>

#include "x11_support.h"

using namespace velistra::platform;
using namespace velistra::platform::x11::testing;
using namespace std::chrono_literals;

namespace {

// Runs the hook's blocking listen() on a thread of its own and collects what it reports. The
// vector is shared between that thread and the test, so every access to it takes m.
struct HookRecorder {
  std::mutex m;
  std::vector<HookEvent> events;
  std::thread thread;
  InputHook* hook = nullptr;

  void start(Platform& p) {
    hook = &p.hook;
    thread = std::thread([this] {
      auto r = hook->listen([this](const HookEvent& e) {
        std::lock_guard lock(m);
        events.push_back(e);
      });
      // Checked only once listen() returns, which is after stop(): a hook that was stopped must
      // end without an error.
      EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    });
  }
  // The hook gives no readiness signal; probe with our own moves until one arrives.
  bool wait_ready(Platform& p) {
    // The x coordinate alternates between 5 and 6 because a move to where the pointer already is
    // may produce no motion event. The sleeps add up to about 2 s before giving up.
    for (int i = 0; i < 100; ++i) {
      (void)p.input.move_to(5 + i % 2, 5);
      std::this_thread::sleep_for(20ms);
      // Taken after the sleep and released at the end of each pass, so the callback can store
      // events while this loop waits.
      std::lock_guard lock(m);
      if (!events.empty()) return true;
    }
    return false;
  }
  // Ends listen() first, since join() would otherwise wait forever. It must run before the
  // recorder is destroyed, because destroying a std::thread that is still joinable terminates the
  // program.
  void stop() {
    hook->stop();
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

// A failed position query counts as "not there", so a polling caller simply tries again.
bool at(Platform& p, int x, int y) {
  auto r = p.cursor.position();
  return r && *r == PointI{x, y};
}

// Starts a separate process, and so another X client than the backend. The arguments pass through
// a shell, and 0 means success.
int xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }

}  // namespace

TEST(X11Input, TypedTextArrivesExactlyInTheFocusedWindow) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  TestWindow win(200, 200, 400, 200, "typing target");
  win.focus();
  // The emoji is two UTF-16 units, D83D and DE00, which go out in separate type_unit calls. The
  // window must still receive one character, U+1F600.
  const std::u16string text = u"Hello 日本語 \U0001F600 ok";
  for (char16_t u : text) {
    ASSERT_TRUE(p.input.type_unit(u));
    std::this_thread::sleep_for(5ms);  // the typing pace of scripts
  }
  const std::string expected = "Hello 日本語 \U0001F600 ok";
  EXPECT_TRUE(eventually([&] { return win.typed() == expected; })) << win.typed();
}

TEST(X11Input, MovesAndCursorPosition) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  // Fractions are rounded to the nearest pixel: 321.4 becomes 321 and 123.6 becomes 124.
  ASSERT_TRUE(p.input.move_to(321.4, 123.6));
  EXPECT_TRUE(eventually([&] { return at(p, 321, 124); }));
  ASSERT_TRUE(p.cursor.set_position({10, 20}));
  EXPECT_TRUE(eventually([&] { return at(p, 10, 20); }));
  // Off the screen: the server keeps the pointer on it.
  ASSERT_TRUE(p.input.move_to(5000, -40));
  // Each axis is clamped on its own: x 5000 ends at 1919, the last column of a screen 1920 wide,
  // and y -40 ends at 0.
  EXPECT_TRUE(eventually([&] { return at(p, 1919, 0); }));
}

TEST(X11Input, HookMarksOurSynthesisButNotOtherClientsInput) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  TestWindow win(0, 0, 300, 300, "hook target");
  win.focus();
  HookRecorder rec;
  rec.start(p);
  ASSERT_TRUE(rec.wait_ready(p));
  // Gives the remaining probe moves time to arrive before the clear; a late one would shift every
  // comparison below by one.
  std::this_thread::sleep_for(100ms);
  rec.clear();

  // Input from xdotool and from our backend is interleaved, so the injected flag has to be right
  // for each event and not just for a whole run of them.
  ASSERT_EQ(xdotool("keydown a keyup a"), 0);
  ASSERT_TRUE(p.input.key_down(HookKey::KeyB));
  ASSERT_TRUE(p.input.key_up(HookKey::KeyB));
  ASSERT_EQ(xdotool("mousemove 100 200"), 0);
  ASSERT_TRUE(p.input.move_to(300, 400));
  ASSERT_TRUE(p.input.button_down({HookButton::Right}));
  ASSERT_TRUE(p.input.button_up({HookButton::Right}));
  ASSERT_TRUE(p.input.wheel(-1, 2));
  ASSERT_EQ(xdotool("click 5"), 0);
  ASSERT_EQ(xdotool("click 1"), 0);

  using T = HookEvent::Type;
  // One expected event. Only the fields that belong to its type are compared, so the others are
  // fillers.
  struct Want {
    T type;
    HookKey key;
    double x, y;
    std::int64_t dx, dy;
    HookButton::Kind button;
    bool injected;
  };
  // wheel(-1, 2) yields three events: one horizontal step of -1, then two vertical steps of 1.
  // Button 5 of xdotool scrolls down, which gives a vertical -1.
  const std::vector<Want> want = {
      {T::KeyPressed, HookKey::KeyA, 0, 0, 0, 0, {}, false},
      {T::KeyReleased, HookKey::KeyA, 0, 0, 0, 0, {}, false},
      {T::KeyPressed, HookKey::KeyB, 0, 0, 0, 0, {}, true},
      {T::KeyReleased, HookKey::KeyB, 0, 0, 0, 0, {}, true},
      {T::PointerMoved, {}, 100, 200, 0, 0, {}, false},
      {T::PointerMoved, {}, 300, 400, 0, 0, {}, true},
      {T::ButtonPressed, {}, 0, 0, 0, 0, HookButton::Right, true},
      {T::ButtonReleased, {}, 0, 0, 0, 0, HookButton::Right, true},
      {T::WheelScrolled, {}, 0, 0, -1, 0, {}, true},
      {T::WheelScrolled, {}, 0, 0, 0, 1, {}, true},
      {T::WheelScrolled, {}, 0, 0, 0, 1, {}, true},
      {T::WheelScrolled, {}, 0, 0, 0, -1, {}, false},
      {T::ButtonPressed, {}, 0, 0, 0, 0, HookButton::Left, false},
      {T::ButtonReleased, {}, 0, 0, 0, 0, HookButton::Left, false},
  };
  ASSERT_TRUE(eventually([&] { return rec.snapshot().size() >= want.size(); }));
  // Waiting a little longer lets surplus events show up, so that the exact size check can catch
  // them.
  std::this_thread::sleep_for(100ms);
  rec.stop();
  auto got = rec.snapshot();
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
      default: EXPECT_EQ(got[i].button.kind, want[i].button);
    }
  }
}

// The same hook serves both rounds, each with a fresh recorder, so anything a stop leaves behind
// would show in the second.
TEST(X11Input, HookStopsAndCanListenAgain) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  for (int round = 0; round < 2; ++round) {
    HookRecorder rec;
    rec.start(p);
    ASSERT_TRUE(rec.wait_ready(p)) << "round " << round;
    rec.stop();
  }
}
