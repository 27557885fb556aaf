// Image search, OCR, pixel colours and window commands on the simulated desktop.
#include "engine/match/template_match.h"
#include "executor_fixture.h"
#include "script/executor/screen_ops.h"

namespace velistra::script::testing {
namespace {

using namespace std::chrono_literals;
using platform::Rgb;

// An opaque test image whose colour changes with the position, so that a shifted match does not
// fit. The same size gives the same pixels each time, which lets a test paint one copy and search
// for another.
RgbaImage pattern(std::uint32_t w, std::uint32_t h) {
  // Widening w first makes the whole product a size_t instead of a 32-bit value that could
  // overflow.
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &img.rgba[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 12);
      p[1] = static_cast<std::uint8_t>(y * 12);
      // The cast keeps the low 8 bits: at x 16, y 15 the xor is 31, and 31 * 20 = 620 is stored as
      // 108.
      p[2] = static_cast<std::uint8_t>((x ^ y) * 20);
      p[3] = 255;
    }
  return img;
}

// Gives each test a 320 by 240 screen and a 20 by 20 template named btn, which is not painted yet.
// A test paints it where, and when, the search should succeed.
class ScreenTest : public ExecFixture {
 protected:
  void SetUp() override {
    desk.set_screen_size({320, 240});
    add_image("btn", pattern(20, 20));
    // The literal search: these tests are about the commands, not the
    // matcher's speed-ups (the store test runs the production matcher).
    env.screen_ops.find_template = [](const RgbaImage& screen, const RgbaImage& templ,
                                      double threshold) -> std::optional<platform::PointI> {
      auto p = engine::find_template_reference(screen.rgba, screen.width, screen.height, templ.rgba, templ.width,
                                               templ.height, threshold);
      // No match stays an empty optional; the command turns it into -1 for both variables.
      if (!p) return std::nullopt;
      return platform::PointI{static_cast<std::int32_t>(p->x), static_cast<std::int32_t>(p->y)};
    };
  }
};

TEST_F(ScreenTest, FindImageStoresTheCentreOrMinusOne) {
  ASSERT_TRUE(run("FIND_IMAGE btn bx by").is_continue());
  EXPECT_EQ(numbers.at("bx"), -1);  // not painted yet
  EXPECT_EQ(numbers.at("by"), -1);
  desk.paint(100, 200, pattern(20, 20));
  ASSERT_TRUE(run("FIND_IMAGE btn bx by").is_continue());
  // The match is at 100, 200 and the template is 20 by 20, so its centre is 100 + 10 and 200 + 10.
  EXPECT_EQ(numbers.at("bx"), 110);
  EXPECT_EQ(numbers.at("by"), 210);
  // The library fails for this name. That counts as not found and does not end the run with an
  // error.
  ASSERT_TRUE(run("FIND_IMAGE nothing nx ny").is_continue());
  EXPECT_EQ(numbers.at("nx"), -1);
  add_image("huge", pattern(400, 10));  // wider than the screen
  ASSERT_TRUE(run("FIND_IMAGE huge hx hy").is_continue());
  EXPECT_EQ(numbers.at("hx"), -1);
}

TEST(ThresholdArgument, PrefersAVariableThenANumberThenTheDefault) {
  const NumberVars numbers{{"th", 0.9}};
  EXPECT_EQ(resolve_threshold_arg(std::nullopt, numbers, 0.85), 0.85);
  EXPECT_EQ(resolve_threshold_arg("th", numbers, 0.85), 0.9);
  EXPECT_EQ(resolve_threshold_arg("0.95", numbers, 0.85), 0.95);
  // Neither a variable nor a number, so the default applies instead of an error.
  EXPECT_EQ(resolve_threshold_arg("other", numbers, 0.7), 0.7);
}

TEST_F(ScreenTest, FindImageUsesTheSettingsThresholdReadEachTime) {
  desk.paint(100, 200, pattern(20, 20));
  lib->threshold = 1.5;  // nothing can score above it
  ASSERT_TRUE(run("FIND_IMAGE btn bx by").is_continue());
  EXPECT_EQ(numbers.at("bx"), -1);
  lib->threshold = 0.7;
  // Both searches are in one run and see the same screen: the first uses the 0.7 from the settings
  // and finds the image, the second takes 1.5 from th and cannot.
  ASSERT_TRUE(run("FIND_IMAGE btn bx by\nSET th 1.5\nFIND_IMAGE btn cx cy th").is_continue());
  EXPECT_EQ(numbers.at("bx"), 110);
  EXPECT_EQ(numbers.at("cx"), -1);
}

TEST_F(ScreenTest, WaitImageSearchesUntilFoundOrTimedOut) {
  const double start = elapsed_ms();
  // A timeout of 0 still searches once.
  ASSERT_TRUE(run("WAIT_IMAGE btn bx by 0").is_continue());
  EXPECT_EQ(numbers.at("bx"), -1);
  EXPECT_EQ(elapsed_ms(), start);  // one search, no sleep

  ASSERT_TRUE(run("WAIT_IMAGE btn bx by 1000").is_continue());
  EXPECT_EQ(numbers.at("bx"), -1);
  // A timeout is not an error: the run goes on with -1. The 200 ms above the limit leave room for
  // the last round of polling.
  EXPECT_GE(elapsed_ms() - start, 1000);
  EXPECT_LE(elapsed_ms() - start, 1200);

  // The image appears only during the first sleep, so the first search misses and a later one has
  // to find it.
  clock.on_sleep = [this](std::chrono::nanoseconds) { desk.paint(100, 200, pattern(20, 20)); };
  ASSERT_TRUE(run("WAIT_IMAGE btn bx by 5000").is_continue());
  EXPECT_EQ(numbers.at("bx"), 110);
}

TEST_F(ScreenTest, StopEndsWaitImageWithinAPollSlice) {
  clock.on_sleep = [this](std::chrono::nanoseconds t) {
    if (t >= 300ms) stop = true;
  };
  // The stop has to come back as Stopped, not as an ordinary timeout with -1.
  EXPECT_EQ(run("WAIT_IMAGE btn bx by 60000").kind, ExecFlow::Stopped);
  EXPECT_LE(elapsed_ms(), 350);
}

TEST_F(ScreenTest, OcrStoresTheTextOrNothingOnFailure) {
  // The queued result stands in for the recognition; the recorded image shows which part of the
  // screen was passed on.
  desk.queue_ocr(std::string("Hello\nworld"));
  ASSERT_TRUE(run("OCR text 10 20 30 40").is_continue());
  EXPECT_EQ(strings.at("text"), "Hello\nworld");
  ASSERT_EQ(desk.ocr_images().size(), 1u);
  EXPECT_EQ(desk.ocr_images()[0].width, 30u);

  desk.queue_ocr(fail("no engine"));
  // The old text must be replaced by an empty one, so a script cannot take it for a new result.
  strings["text"] = "old";
  ASSERT_TRUE(run("OCR text").is_continue());
  EXPECT_EQ(strings.at("text"), "");
  EXPECT_EQ(desk.ocr_images().back().width, 320u);  // the whole screen
}

TEST_F(ScreenTest, GetColorReadsAPixelAndZeroOutside) {
  desk.fill_rect(5, 6, 1, 1, Rgb{10, 20, 30});
  // The second position is outside the 320 by 240 screen on both axes; it gives zeros and the run
  // continues.
  ASSERT_TRUE(run("GET_COLOR r g b 5 6\nGET_COLOR r2 g2 b2 -5 9999").is_continue());
  EXPECT_EQ(numbers.at("r"), 10);
  EXPECT_EQ(numbers.at("g"), 20);
  EXPECT_EQ(numbers.at("b"), 30);
  EXPECT_EQ(numbers.at("r2"), 0);
  EXPECT_EQ(numbers.at("b2"), 0);
}

TEST_F(ScreenTest, WaitColorEndsOnMatchTimeoutOrStop) {
  desk.fill_rect(1, 1, 1, 1, Rgb{255, 0, 0});
  ASSERT_TRUE(run("WAIT_COLOR 1 1 255 0 0 5000").is_continue());
  // The first look already matches, so the command returns without sleeping.
  EXPECT_EQ(elapsed_ms(), 0);
  ASSERT_TRUE(run("WAIT_COLOR 1 1 0 255 0 500").is_continue());
  EXPECT_GE(elapsed_ms(), 500);
  EXPECT_LE(elapsed_ms(), 600);

  const double before = elapsed_ms();
  clock.on_sleep = [&](std::chrono::nanoseconds t) {
    // The hook gets the time since the clock started, in nanoseconds. Dividing by 1e6 makes it
    // comparable with before, which is not zero after the two waits above.
    if (t.count() / 1e6 >= before + 150) stop = true;
  };
  EXPECT_EQ(run("WAIT_COLOR 1 1 0 255 0 60000\nSET after 1").kind, ExecFlow::Stopped);
  EXPECT_LE(elapsed_ms() - before, 200);
  // The stop ends the whole block, so the command after the wait is not run.
  EXPECT_FALSE(numbers.contains("after"));
}

TEST_F(ScreenTest, WindowCommandsMatchPartOfTheTitleIgnoringCase) {
  platform::sim::SimWindow memo;
  memo.title = "無題 - メモ帳";
  const auto memo_id = desk.add_window(memo);
  platform::sim::SimWindow note;
  note.title = "Untitled - Notepad";
  const auto note_id = desk.add_window(note);
  // Its title contains the searched text too, but the window is not visible. The checks on note_id
  // require the commands to choose the visible one.
  platform::sim::SimWindow hidden;
  hidden.title = "Hidden Notepad";
  hidden.visible = false;
  desk.add_window(hidden);

  ASSERT_TRUE(run("WIN_FOCUS メモ").is_continue());
  EXPECT_EQ(desk.foreground(), memo_id);
  ASSERT_TRUE(run("WIN_MAXIMIZE NOTEPAD").is_continue());
  EXPECT_TRUE(desk.window(note_id)->maximized);
  ASSERT_TRUE(run("WIN_MINIMIZE notepad").is_continue());
  EXPECT_TRUE(desk.window(note_id)->minimized);
  ASSERT_TRUE(run("WIN_RESTORE notepad").is_continue());
  EXPECT_FALSE(desk.window(note_id)->minimized);
  // The second title matches no window: the command does nothing and the run goes on.
  ASSERT_TRUE(run("WIN_CLOSE メモ帳\nWIN_CLOSE no such window").is_continue());
  // Exactly one request, for the window whose title contains the text.
  EXPECT_EQ(desk.close_requests(), std::vector<platform::WindowId>{memo_id});
}

TEST_F(ScreenTest, WinWaitReturnsOnTheWindowOrAfterTheTimeout) {
  ASSERT_TRUE(run("WIN_WAIT Never 3000").is_continue());
  EXPECT_GE(elapsed_ms(), 3000);
  EXPECT_LE(elapsed_ms(), 3200);

  const double before = elapsed_ms();
  clock.on_sleep = [&](std::chrono::nanoseconds t) {
    // The hook runs after each sleep; the check for an empty window list makes it add the window
    // only once.
    if (t.count() / 1e6 >= before + 1000 && desk.windows_front_to_back().empty()) {
      platform::sim::SimWindow w;
      w.title = "My App";
      desk.add_window(w);
    }
  };
  // No timeout is given here, and the lower-case text still has to match the title My App.
  ASSERT_TRUE(run("WIN_WAIT my app").is_continue());
  // The window opens about 1000 ms in, which leaves up to 250 ms for the next poll to see it.
  EXPECT_LE(elapsed_ms() - before, 1250);
}

}  // namespace
}  // namespace velistra::script::testing
