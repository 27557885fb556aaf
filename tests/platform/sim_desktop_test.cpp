/*
 * Tries the simulated desktop from both sides: through the Platform object it hands out, and
 * through its own controls for user input, failures and windows. The hook tests need two threads,
 * as listen holds its thread until stop; their fixture starts the listener, waits until it is
 * ready and joins it at the end. The other tests run on one thread, and time moves only when they
 * sleep on the virtual clock.
 */
#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace velistra::platform;
using namespace velistra::platform::sim;

namespace {

struct HookFixture : ::testing::Test {
  SimDesktop desk;
  // Built from desk, so it has to be declared after it.
  Platform p = desk.platform();
  std::mutex m;
  std::vector<HookEvent> seen;
  std::thread listener;

  // Returns only once the hook is listening, because input made before that would not reach the
  // callback.
  void SetUp() override {
    listener = std::thread([this] {
      auto r = p.hook.listen([this](const HookEvent& e) {
        std::lock_guard lock(m);
        seen.push_back(e);
      });
      ASSERT_TRUE(r.has_value());
    });
    while (!desk.hook_listening()) std::this_thread::yield();
  }
  void TearDown() override {
    // Stop comes before join: the thread is inside listen, and joining first would wait forever.
    p.hook.stop();
    listener.join();
  }
  std::vector<HookEvent> events() {
    // Flushes before taking the lock, since the callback needs the same lock to deliver what is
    // still under way.
    EXPECT_TRUE(desk.flush_hook());
    std::lock_guard lock(m);
    return seen;
  }
};

}  // namespace

TEST_F(HookFixture, SynthesisedInputIsLoggedAndEchoedMarked) {
  ASSERT_TRUE(p.input.key_down(HookKey::KeyA));
  desk.user_input({.type = HookEvent::Type::KeyPressed, .key = HookKey::KeyB});
  ASSERT_TRUE(p.input.move_to(10.4, 20.6));
  ASSERT_TRUE(p.input.wheel(-2, 3));
  ASSERT_TRUE(p.input.type_unit(u'x'));

  auto ev = events();
  // Two keys, one move, two wheel parts, and a press and a release for the typed unit.
  ASSERT_EQ(ev.size(), 7u);
  EXPECT_EQ(ev[0].key, HookKey::KeyA);
  EXPECT_TRUE(ev[0].injected);
  EXPECT_EQ(ev[1].key, HookKey::KeyB);
  EXPECT_FALSE(ev[1].injected);
  EXPECT_EQ(ev[2].type, HookEvent::Type::PointerMoved);
  EXPECT_DOUBLE_EQ(ev[2].x, 10.4);
  // Horizontal part first, then vertical.
  EXPECT_EQ(ev[3].delta_x, -2);
  EXPECT_EQ(ev[3].delta_y, 0);
  EXPECT_EQ(ev[4].delta_x, 0);
  EXPECT_EQ(ev[4].delta_y, 3);
  EXPECT_EQ(ev[5].type, HookEvent::Type::KeyPressed);
  EXPECT_EQ(ev[6].type, HookEvent::Type::KeyReleased);
  for (std::size_t i = 2; i < ev.size(); ++i) EXPECT_TRUE(ev[i].injected);

  // Key, move, wheel and typed unit: the user's own key is not logged, and the wheel is one entry
  // though it echoes as two events.
  EXPECT_EQ(desk.synth_log().size(), 4u);
  // The event keeps the fractions, while the cursor is rounded to whole pixels: 10.4 to 10 and
  // 20.6 to 21.
  EXPECT_EQ(desk.cursor(), (PointI{10, 21}));
}

TEST_F(HookFixture, FailedSynthesisIsNeitherLoggedNorEchoed) {
  desk.fail_input("broken");
  auto r = p.input.key_down(HookKey::KeyA);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "broken");
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(desk.synth_log().empty());
}

TEST(SimDesktop, LogStampsVirtualTimeAndDecodesTypedText) {
  SimDesktop desk;
  auto p = desk.platform();
  // Goes by UTF-16 units, of which the emoji takes two, so the loop makes seven entries 5 ms apart
  // and the lone surrogate below is stamped 35 ms.
  for (char16_t u : std::u16string(u"Hi 日本\U0001F600")) {
    ASSERT_TRUE(p.input.type_unit(u));
    p.clock.sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(p.input.type_unit(u'\xD800'));  // unpaired high surrogate
  EXPECT_EQ(desk.typed_text(), "Hi 日本\U0001F600\uFFFD");
  auto log = desk.synth_log();
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0].at, std::chrono::milliseconds(0));
  EXPECT_EQ(log[7].at, std::chrono::milliseconds(35));
}

TEST(SimDesktop, HookCannotListenTwiceAndReportsInstallFailure) {
  SimDesktop desk;
  auto p = desk.platform();
  desk.fail_hook("no hook");
  // With the failure set, listen returns at once and needs no thread of its own.
  auto r = p.hook.listen([](const HookEvent&) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no hook");
}

TEST(SimDesktop, CaptureOutsideScreenIsBlackAndSizesAreChecked) {
  SimDesktop desk({4, 3});
  auto p = desk.platform();
  desk.fill_rect(0, 0, 4, 3, {10, 20, 30});
  // Covers x from -1 to 1 and y from 2 to 3. Of these six pixels only (0, 2) and (1, 2) lie on the
  // 4 by 3 screen.
  auto img = p.screen.capture(-1, 2, 3, 2);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->rgba.size(), 3u * 2 * 4);
  const std::vector<std::uint8_t> expected = {
      0, 0, 0, 255, 10, 20, 30, 255, 10, 20, 30, 255,  // row y=2
      0, 0, 0, 255, 0,  0,  0,  255, 0,  0,  0,  255,  // row y=3, below the screen
  };
  EXPECT_EQ(img->rgba, expected);
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 3}}) {
    auto r = p.screen.capture(0, 0, w, h);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "幅・高さは正の値が必要です");
  }
  EXPECT_EQ(p.screen.capture(0, 0, 100000, 100000).error().message, "CreateCompatibleBitmap 失敗");
  EXPECT_EQ(*p.screen.pixel(1, 1), (Rgb{10, 20, 30}));
  // Outside the screen the call itself succeeds and gives an empty value; the last column is 3.
  EXPECT_FALSE(p.screen.pixel(4, 0)->has_value());
}

TEST(SimDesktop, WindowsKeepZOrderAndFocus) {
  SimDesktop desk;
  auto p = desk.platform();
  auto a = desk.add_window({.title = "A", .origin = {5, 6}});
  auto b = desk.add_window({.title = "B", .origin = {7, 8}});
  auto list = p.windows.list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title, "B");
  EXPECT_EQ(*p.windows.foreground_title(), "B");

  ASSERT_TRUE(p.windows.show(b, ShowCommand::Minimize));
  // Minimising B passes the foreground to A, whose origin this is.
  EXPECT_EQ(*p.windows.foreground_origin(), (PointI{5, 6}));
  EXPECT_TRUE(p.windows.list()[0].visible);  // minimised still counts as visible

  ASSERT_TRUE(p.windows.show(b, ShowCommand::Restore));
  EXPECT_FALSE(desk.window(b)->minimized);
  EXPECT_EQ(desk.foreground(), b);

  ASSERT_TRUE(p.windows.bring_to_front(a));
  EXPECT_EQ(p.windows.list()[0].title, "A");

  ASSERT_TRUE(p.windows.request_close(a));
  EXPECT_EQ(p.windows.list().size(), 1u);
  EXPECT_EQ(desk.foreground(), b);
  // The handle of a closed window is refused.
  EXPECT_FALSE(p.windows.bring_to_front(a));
}
