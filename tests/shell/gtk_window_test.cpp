// The two windows on a real X server under a window manager: sizes, states,
// the operations the pages use, icons, and the main thread.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <tuple>

#include "gtk_harness.h"

using namespace velistra;
using namespace velistra::shell;
using namespace velistra::shell::gtk;
using namespace velistra::shell::gtk::testing;

namespace {

// Output and exit status are dropped, so a failed command shows only in the check that follows it.
// One call may chain several steps, such as mousemove, sleep and mousedown, which run in order
// within a single process.
void xdotool(const std::string& args) { sh("xdotool " + args + " >/dev/null 2>&1"); }

}  // namespace

namespace {

// The visible velistra window other than `except`, or "".
std::string other_window(const std::string& except) {
  std::istringstream in(sh("xdotool search --onlyvisible --class com.velistra.app 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    char buf[32];
    // xdotool lists ids in decimal; the hex form makes them comparable with what Harness::xid
    // returns.
    std::snprintf(buf, sizeof buf, "0x%lx", std::stoul(line));
    // Only windows typed as dialogs count, so other visible windows of the same class are passed
    // over.
    if (buf != except && xprop(buf, "_NET_WM_WINDOW_TYPE").find("DIALOG") != std::string::npos) return buf;
  }
  return "";
}

bool overlaps(const Geometry& a, const Geometry& b) {
  // The comparisons are strict, so rectangles that merely touch do not overlap: one spanning x 0
  // to 300 and one starting at 300 give 300 < 300, which is false.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The colour of one pixel of a window, as ImageMagick names it ("srgb(200,0,0)").
std::string pixel(const std::string& xid, int x, int y) {
  const std::string out = sh("import -window " + xid + " -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                             " -depth 8 txt:- 2>/dev/null");
  const auto at = out.find("srgb(");
  // The length includes the closing bracket: "srgb(200,0,0)" has it at offset 12, so 13 characters
  // are taken. Without a match the whole output is returned, which makes it visible in a failure
  // message.
  return at == std::string::npos ? out : out.substr(at, out.find(')', at) - at + 1);
}

}  // namespace

TEST(GtkWindows, MainOpensAt900x600FramelessAndCannotBeMadeSmallerThan700x500) {
  Harness h;
  h.run({main_window()}, [&] {
    // A failed ASSERT leaves only this lambda. The harness then still calls exit and joins the
    // thread, so the loop does not stay running.
    ASSERT_TRUE(h.page_loaded("main"));
    const std::string id = h.xid("main");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(eventually([&] { return geometry(id).width == 900 && geometry(id).height == 600; }))
        << geometry(id).width << "x" << geometry(id).height;
    EXPECT_NE(xprop(id, "WM_NAME").find("\"velistra\""), std::string::npos);
    EXPECT_NE(xprop(id, "WM_CLASS").find("\"com.velistra.app\""), std::string::npos);
    EXPECT_NE(xprop(id, "_MOTIF_WM_HINTS").find("0x2, 0x0, 0x0"), std::string::npos)  // no decorations
        << xprop(id, "_MOTIF_WM_HINTS");

    // A resize request below the minimum is held at the minimum.
    xdotool("windowsize " + id + " 600 400");
    // Waits for some change first, since the old size of 900 by 600 would itself satisfy both
    // minimum checks below.
    ASSERT_TRUE(eventually([&] { return geometry(id).width != 900; })) << "the request was not answered";
    Geometry g = geometry(id);
    EXPECT_GE(g.width, 700);
    EXPECT_GE(g.height, 500);

    // So is a drag of the bottom-right corner far inwards; dragging outwards grows it.
    xdotool("windowsize " + id + " 900 600");
    // Restores a known size, so that the drag distances below lead to exact results.
    ASSERT_TRUE(eventually([&] { return geometry(id).width == 900; }));
    g = geometry(id);
    // Two pixels inside the corner. Moving 500 left and 400 up from 900 by 600 asks for 400 by
    // 200, well below the minimum on both axes, so the result must be exactly 700 by 500.
    const int cx = g.x + g.width - 2, cy = g.y + g.height - 2;
    xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) +
            " sleep 0.2 mousedown 1 sleep 0.2 "
            "mousemove " +
            std::to_string(cx - 500) + " " + std::to_string(cy - 400) + " sleep 0.3 mouseup 1");
    EXPECT_TRUE(eventually([&] { return geometry(id).width == 700 && geometry(id).height == 500; }, 10s))
        << geometry(id).width << "x" << geometry(id).height;
    g = geometry(id);
    // Grips the right edge at half height, away from the corners, so only the width follows: 700 +
    // 100 gives 800 and the height stays 500.
    const int rx = g.x + g.width - 2, ry = g.y + g.height / 2;
    xdotool("mousemove " + std::to_string(rx) + " " + std::to_string(ry) +
            " sleep 0.2 mousedown 1 sleep 0.2 "
            "mousemove " +
            std::to_string(rx + 100) + " " + std::to_string(ry) + " sleep 0.3 mouseup 1");
    EXPECT_TRUE(eventually([&] { return geometry(id).width == 800 && geometry(id).height == 500; }, 10s))
        << geometry(id).width << "x" << geometry(id).height;
    if (const char* shot = std::getenv("VELISTRA_SHOT")) sh(std::string("import -window root ") + shot);
  });
}

namespace {

// Opens the mini player as the page does, `times` calls at once.
void open_mini_player(Harness& h, int times) {
  // All calls are started before the first is awaited, so they are in progress together. One
  // rejected call makes the whole eval fail.
  auto r = h.eval("main", "await Promise.all(Array.from({length: " + std::to_string(times) +
                              "}, () => __velistra.invoke('open_mini_player'))); return true;");
  // In a helper this ASSERT ends only the helper; the calling test carries on and meets the
  // consequences in its own checks.
  ASSERT_TRUE(r) << r.error().message;
}

int visible_velistra_windows() {
  // The pattern is anchored, so a title that merely contains the name is not counted.
  std::istringstream in(sh("xdotool search --onlyvisible --name '^velistra$' 2>/dev/null"));
  int n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

// A window that no longer exists has no such property and reads as not iconic, so a false result
// alone does not prove that the window is showing.
bool iconic(const std::string& id) { return xprop(id, "WM_STATE").find("Iconic") != std::string::npos; }

}  // namespace

TEST(GtkWindows, MiniPlayerIs300x56AboveOthersAndOpensOnceWhateverTheCalls) {
  Harness h;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    // Eight simultaneous requests, so later ones can arrive before the first has finished opening
    // its window. The label list and the count on screen must both still show a single mini
    // player.
    open_mini_player(h, 8);
    ASSERT_TRUE(h.page_loaded("mini_player"));
    const std::string id = h.xid("mini_player");
    EXPECT_EQ(h.shell().window_labels(), (std::vector<std::string>{"main", "mini_player"}));
    EXPECT_EQ(visible_velistra_windows(), 2);
    ASSERT_TRUE(eventually([&] { return geometry(id).width == 300 && geometry(id).height == 56; }))
        << geometry(id).width << "x" << geometry(id).height;
    EXPECT_NE(xprop(id, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
    const std::string hints = xprop(id, "WM_NORMAL_HINTS");  // not resizable: min = max
    EXPECT_NE(hints.find("minimum size: 300 by 56"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 300 by 56"), std::string::npos) << hints;

    // Opening it again while it is minimised leaves it minimised.
    ASSERT_TRUE(h.eval("mini_player", "return await __velistra.op('window:minimize');"));
    ASSERT_TRUE(eventually([&] { return iconic(id); }));
    open_mini_player(h, 1);
    // Staying minimised gives nothing to poll for, so a fixed pause leaves time for an unwanted
    // restore to show.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(iconic(id));
    EXPECT_EQ(h.shell().window_labels().size(), 2u);
  });
}

TEST(GtkWindows, ClosingMainEndsTheLoopAndClosesTheMiniPlayer) {
  Harness h;
  std::string mini;
  const int code = h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    open_mini_player(h, 1);
    ASSERT_TRUE(h.page_loaded("mini_player"));
    mini = h.xid("mini_player");
    // The close is put off by 50 ms so that this eval can get its answer before the page goes
    // away.
    ASSERT_TRUE(h.eval("main", "setTimeout(() => __velistra.op('window:close'), 50); return true;"));
    // Waiting here shows that the page's close ended the loop; once the body returns, the harness
    // calls exit in any case.
    EXPECT_TRUE(eventually([&] { return h.shell().loop().ended(); }));
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(h.shell().window_labels().empty());
  // For a destroyed window xprop reports an error in place of the property line. The error stream
  // is merged in so that the output holds whichever was printed.
  EXPECT_EQ(sh("xprop -id " + mini + " WM_STATE 2>&1").find("WM_STATE(WM_STATE)"), std::string::npos);
}

// The page's close ends the loop, and the harness's exit asks it to end once
// more: that second request must not end the next shell's loop.
TEST(GtkWindows, AShellOpenedAfterAnotherEndedInTheSameProcessLoadsItsPage) {
  // The second round follows a shell closed by its page and the third follows one ended by exit,
  // so a new shell is tried after both kinds of ending.
  for (const bool closed_by_page : {true, false, true}) {
    // Declared inside the loop, so each shell is fully destroyed before the next one is opened.
    Harness h;
    const int code = h.run({main_window()}, [&] {
      ASSERT_TRUE(h.page_loaded("main")) << (closed_by_page ? "after a close" : "after an exit");
      EXPECT_TRUE(h.eval("main", "return 1 + 1;").value_or(0) == 2);
      if (closed_by_page) {
        ASSERT_TRUE(h.eval("main", "setTimeout(() => __velistra.op('window:close'), 50); return true;"));
        EXPECT_TRUE(eventually([&] { return h.shell().loop().ended(); }));
      }
    });
    EXPECT_EQ(code, 0);
  }
}

TEST(GtkWindows, FocusLeavesAMinimisedWindowSoAndPresentBringsItBack) {
  Harness h;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    const std::string id = h.xid("main");
    ASSERT_TRUE(h.eval("main", "return await __velistra.op('window:minimize');"));
    ASSERT_TRUE(eventually([&] { return iconic(id); }));
    auto main = h.shell().window("main");
    ASSERT_TRUE(main);
    // The call must succeed although the window stays minimised; only present, further down, is
    // expected to restore it.
    ASSERT_TRUE(main->focus());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(iconic(id));
    ASSERT_TRUE(main->present());
    EXPECT_TRUE(eventually([&] { return !iconic(id); }));
  });
}

TEST(GtkWindows, ToggleMaximiseFlipsTheStateAndTellsOnlyThatWindow) {
  Harness h;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    open_mini_player(h, 1);
    ASSERT_TRUE(h.page_loaded("mini_player"));
    // Placed: the first size a window takes is not told, so the counts below hold still.
    const std::string main_id = h.xid("main"), mini_id = h.xid("mini_player");
    ASSERT_TRUE(eventually([&] {
      const Geometry m = geometry(main_id), p = geometry(mini_id);
      return m.width == 900 && m.height == 600 && p.width == 300 && p.height == 56;
    }));
    // Counts entries in the page's own event log. The counts are taken before the toggle and
    // compared as differences, so resize events from start-up do not matter.
    const std::string resized = "return pageEvents.filter(e => e.event === 'window://resized').length;";
    const int main_before = h.eval("main", resized).value_or(-1);
    const int mini_before = h.eval("mini_player", resized).value_or(-1);

    ASSERT_TRUE(h.eval("main", "return await __velistra.op('window:toggle-maximize');"));
    EXPECT_TRUE(eventually(
        [&] { return h.eval("main", "return await __velistra.op('window:is-maximized');").value_or(false) == true; }));
    // The state change and the resize are told once, when both have settled.
    EXPECT_TRUE(
        h.until("main", "pageEvents.filter(e => e.event === 'window://resized').pop()?.payload.width === 1920"));
    // Read after the event with width 1920 has arrived. Telling the state change and the size
    // separately would give main_before + 2 here.
    EXPECT_EQ(h.eval("main", resized).value_or(-1), main_before + 1);
    EXPECT_EQ(h.eval("mini_player", resized).value_or(-1), mini_before);
    auto last = h.eval("main", "return pageEvents.filter(e => e.event === 'window://resized').pop().payload;");
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)["width"], 1920);

    ASSERT_TRUE(h.eval("main", "return await __velistra.op('window:toggle-maximize');"));
    // The fallback is now true, so a failed query counts as still maximised and only a real false
    // ends the wait. The earlier wait for true used false for the same reason.
    EXPECT_TRUE(eventually(
        [&] { return h.eval("main", "return await __velistra.op('window:is-maximized');").value_or(true) == false; }));
  });
}

TEST(GtkWindows, DragRegionMovesTheWindowOnlyWhileTheButtonIsHeld) {
  Harness h;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    const std::string id = h.xid("main");
    ASSERT_TRUE(eventually([&] { return geometry(id).width == 900 && geometry(id).height == 600; }));
    const Geometry start = geometry(id);

    // A request after the release moves nothing, even when the pointer moves on.
    const int hx = start.x + 200, hy = start.y + 16;
    // The click includes the release, so by the time the page asks for a drag no button is held.
    xdotool("mousemove " + std::to_string(hx) + " " + std::to_string(hy) + " click 1");
    ASSERT_TRUE(h.eval("main", "return await __velistra.op('window:start-dragging');"));
    xdotool("mousemove " + std::to_string(hx + 150) + " " + std::to_string(hy + 100));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(geometry(id).x, start.x);
    EXPECT_EQ(geometry(id).y, start.y);

    // A press on the title bar's drag region moves it with the pointer.
    xdotool("mousemove " + std::to_string(hx) + " " + std::to_string(hy) +
            " sleep 0.2 mousedown 1 sleep 0.3 "
            "mousemove " +
            std::to_string(hx + 75) + " " + std::to_string(hy + 50) +
            " sleep 0.2 "
            "mousemove " +
            std::to_string(hx + 150) + " " + std::to_string(hy + 100) + " sleep 0.3 mouseup 1");
    // The pointer went 150 right and 100 down in two equal moves with the button held. Two pixels
    // of slack are allowed on each axis: a window starting at 510,240 passes with x from 658 to
    // 662 and y from 338 to 342.
    EXPECT_TRUE(eventually(
        [&] {
          const Geometry g = geometry(id);
          return std::abs(g.x - (start.x + 150)) <= 2 && std::abs(g.y - (start.y + 100)) <= 2;
        },
        10s))
        << geometry(id).x << "," << geometry(id).y << " from " << start.x << "," << start.y;

    // A double press there toggles maximised.
    const Geometry moved = geometry(id);
    // Two clicks 80 ms apart, close enough together to count as one double press.
    xdotool("mousemove " + std::to_string(moved.x + 200) + " " + std::to_string(moved.y + 16) +
            " sleep 0.3 click --repeat 2 --delay 80 1");
    EXPECT_TRUE(eventually(
        [&] { return h.eval("main", "return await __velistra.op('window:is-maximized');").value_or(false) == true; },
        10s));
  });
}

TEST(GtkWindows, APressOnAControlInADragRegionIsTheControlsEvenOnADragRegionInsideIt) {
  Harness h;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    const std::string id = h.xid("main");
    ASSERT_TRUE(eventually([&] { return geometry(id).width == 900 && geometry(id).height == 600; }));
    const Geometry start = geometry(id);
    // The icon inside the button is itself marked as a drag region; the link is a plain one.
    for (const std::string target : {"tab-icon", "link"}) {
      // The rectangle is relative to the page's viewport. Adding the window's position gives
      // screen coordinates because the window has no frame, so page and window share their top
      // left corner.
      auto centre = h.eval("main", "const r = document.getElementById('" + target +
                                       "').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];");
      ASSERT_TRUE(centre) << centre.error().message;
      // In the sequence below, the full second between the click and the next press keeps the two
      // from being taken for a double press, which would maximise the window and spoil the
      // position checks.
      const int x = start.x + int((*centre)[0].get<double>()), y = start.y + int((*centre)[1].get<double>());
      // An unhurried click, then a press that moves on.
      xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) +
              " sleep 0.2 mousedown 1 sleep 0.3 "
              "mouseup 1 sleep 1 mousedown 1 sleep 0.3 mousemove " +
              std::to_string(x + 150) + " " + std::to_string(y + 100) + " sleep 0.3 mouseup 1");
      std::this_thread::sleep_for(500ms);
      EXPECT_EQ(geometry(id).x, start.x) << target;
      EXPECT_EQ(geometry(id).y, start.y) << target;
    }
    // Each control appears once, from its unhurried click. The second press is released 150 pixels
    // away, outside the control, and so must add no further entry.
    EXPECT_TRUE(h.until("main", "window.clicks.join() === 'tab,link'"))
        << h.eval("main", "return window.clicks;").value_or(Json()).dump();
  });
}

TEST(GtkWindows, WhatAnotherWindowUncoversIsDrawnAgainAtOnce) {
  Harness h;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    const std::string id = h.xid("main");
    // Parks the pointer near the screen's corner, so that hover effects do not differ between the
    // two pictures.
    xdotool("mousemove 1900 1070");
    std::this_thread::sleep_for(1s);
    const Geometry g = geometry(id);
    char folder[] = "/tmp/velistra-uncover-XXXXXX";
    // mkdtemp writes the final name into its argument, which is why folder is a writable array and
    // not a string literal.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    // Inside the resize borders, where only the page draws.
    const std::string crop = std::to_string(g.width - 20) + "x" + std::to_string(g.height - 20) + "+" +
                             std::to_string(g.x + 10) + "+" + std::to_string(g.y + 10);
    // Captured from the root window, so whatever covers the main window is in the picture too. For
    // a window of 900 by 600 the crop is 880 by 580, ten pixels in from each side.
    sh("import -window root -crop " + crop + " " + dir + "/before.png");

    // The redirect matters: sh reads until its pipe closes, and a background xmessage that kept
    // the pipe open would block it. The process id goes to a file because the shell that started
    // it is gone by the time it must be killed.
    sh("xmessage -geometry 300x200+" + std::to_string(g.x + 40) + "+" + std::to_string(g.y + 60) +
       " over >/dev/null 2>&1 & echo $! > " + dir + "/other.pid");
    std::string other;
    ASSERT_TRUE(eventually([&] {
      other = sh("xdotool search --onlyvisible --class xmessage 2>/dev/null | head -1");
      return !other.empty();
    }));
    // Cuts the trailing newline, which would otherwise split the xdotool commands built from this
    // id.
    other.erase(other.find_last_not_of("\n") + 1);
    // Moves the window to offsets 140, 240, 340 and 440, so each step uncovers a fresh strip of
    // the page. The pause lets each position reach the screen before the next.
    for (int step = 1; step <= 4; ++step) {
      xdotool("windowmove " + other + " " + std::to_string(g.x + 40 + 100 * step) + " " + std::to_string(g.y + 120));
      std::this_thread::sleep_for(300ms);
    }
    xdotool("windowmove " + other + " 1500 800");
    // Until the uncovered part is drawn again, within a few seconds.
    std::string changed;
    // The result is not used: the last measured count stays in changed, and the check below judges
    // it and can print it.
    eventually(
        [&] {
          sh("import -window root -crop " + crop + " " + dir + "/after.png");
          // compare writes its count to the error stream, hence the redirect; the number comes
          // first, where atof reads it.
          changed = sh("compare -metric AE " + dir + "/before.png " + dir + "/after.png null: 2>&1");
          return std::atof(changed.c_str()) < 100.0;
        },
        5s);
    // Done ahead of the checks below, so that a failing one does not leave xmessage on the
    // display.
    sh("kill $(cat " + dir + "/other.pid)");

    // Without both pictures compare prints an error text, which atof would read as 0 and so as no
    // difference at all.
    ASSERT_TRUE(std::filesystem::exists(dir + "/before.png") && std::filesystem::exists(dir + "/after.png"));
    EXPECT_LT(std::atof(changed.c_str()), 100.0) << "pixels changed: " << changed;
    if (const char* shot = std::getenv("VELISTRA_SHOT")) sh("cp " + dir + "/after.png " + shot);
    std::filesystem::remove_all(dir);
  });
}

TEST(GtkWindows, IconsCarryTheirSizesPerWindow) {
  Harness h;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    // Four bytes for each pixel: 128 * 128 * 4 is 65536.
    RgbaImage big{128, 128, std::vector<std::uint8_t>(128 * 128 * 4, 0x80)};
    ASSERT_TRUE(h.shell().window("main")->set_icon(big));
    // States a size but carries no pixel data, so the two do not agree.
    RgbaImage broken{128, 128, {}};
    EXPECT_FALSE(h.shell().window("main")->set_icon(broken));  // refused; the icons stay
    // Opened after the main window's icon was replaced, so an icon that spread to other windows
    // would show up as a 128 pixel entry here.
    open_mini_player(h, 1);
    ASSERT_TRUE(h.page_loaded("mini_player"));
    const std::string main_icons = xprop(h.xid("main"), "_NET_WM_ICON");
    EXPECT_NE(main_icons.find("Icon (16 x 16)"), std::string::npos);
    EXPECT_NE(main_icons.find("Icon (128 x 128)"), std::string::npos);
    const std::string mini_icons = xprop(h.xid("mini_player"), "_NET_WM_ICON");
    EXPECT_NE(mini_icons.find("Icon (16 x 16)"), std::string::npos);
    EXPECT_EQ(mini_icons.find("Icon (128 x 128)"), std::string::npos);
  });
}

TEST(GtkWindows, EveryWindowCallFromWorkerThreadsRunsOnTheMainThread) {
  Harness h;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 6; ++i) {
      // i is copied because the loop variable changes while the worker runs; the rest is shared by
      // reference, which holds because the workers are joined in this body.
      workers.emplace_back([&, i] {
        auto main = h.shell().window("main");
        // A label for each worker, tool0 to tool5, so the six creations do not clash over a name.
        const std::string label = "tool" + std::to_string(i);
        auto tool = h.shell().create_window(page_window(label));
        if (!tool || !main) return void(++failures);
        // The chain stops at its first failing call, so a worker adds at most one here and one
        // more for the close. The icon's 1024 bytes are 16 * 16 * 4.
        if (!main->focus() || !main->is_maximized() || !main->toggle_maximize() || !main->toggle_maximize() ||
            !main->start_dragging() || !main->set_icon({16, 16, std::vector<std::uint8_t>(1024, 1)}) ||
            !h.shell().emit("script_print", "line") || !h.shell().emit_to(label, "x", nullptr))
          ++failures;
        if (!(*tool)->close()) ++failures;
      });
    }
    for (auto& w : workers) w.join();
    // This covers only the results of the calls. That they ran on the main thread is checked by
    // the harness, which expects no off-main calls once the loop has returned.
    EXPECT_EQ(failures.load(), 0);
    // The closed windows may leave the list a little later, so the count is polled until only the
    // main window remains.
    EXPECT_TRUE(eventually([&] { return h.shell().window_labels().size() == 1; }));
  });
}

namespace {

std::string filter_patterns(GtkFileFilter* filter) {
  // The patterns are read from the filter's serialised form: its name, then an array of pairs of
  // rule kind and pattern.
  GVariant* v = gtk_file_filter_to_gvariant(filter);
  std::string out;
  GVariantIter* rules = nullptr;
  const char* name = nullptr;
  // The & in the format borrows strings from v, so each pattern is copied into out before v is
  // released. The iterator is newly allocated and has to be freed separately.
  g_variant_get(v, "(&sa(us))", &name, &rules);
  guint32 kind = 0;
  const char* pattern = nullptr;
  while (g_variant_iter_loop(rules, "(u&s)", &kind, &pattern)) out += std::string(pattern) + ";";
  g_variant_iter_free(rules);
  g_variant_unref(v);
  return out;
}

}  // namespace

TEST(GtkWindows, BackupDialogsOfferTheirFilterAndNameAndCancelGivesNoPath) {
  Harness h;
  struct Seen {
    std::string filter, patterns, name;
    bool save = false;
  };
  std::mutex m;
  std::vector<Seen> seen;
  // HOME must be set, as a string cannot be built from a null pointer.
  const std::string target = std::string(std::getenv("HOME")) + "/chosen.json";
  // Installed before the loop starts, so the first dialog is already recorded. Each one is stored
  // as it is shown, which is why the entries follow the order export, import.
  h.shell().set_dialog_observer([&](GtkFileChooserNative* dialog) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    Seen s;
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    if (filter) {
      s.filter = gtk_file_filter_get_name(filter);
      s.patterns = filter_patterns(filter);
    }
    s.save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
    if (s.save) {
      // Asked only for a save dialog, the kind that has a name to type. The returned text belongs
      // to the caller, hence the g_free.
      char* name = gtk_file_chooser_get_current_name(chooser);
      s.name = name ? name : "";
      g_free(name);
    }
    std::lock_guard lock(m);
    seen.push_back(s);
  });
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    // The user types a path into the save dialog, and cancels the open dialog.
    // The dialogs carry no title of their own.
    const std::string main = h.xid("main");
    auto answer = [&](const std::string& keys) {
      std::string dialog;
      // The assignment inside the condition keeps the id that ended the wait, so the same dialog
      // is checked and typed into.
      ASSERT_TRUE(eventually([&] { return !(dialog = other_window(main)).empty(); }, 30s));
      EXPECT_EQ(xprop(dialog, "WM_NAME").find("\"保存\""), std::string::npos) << xprop(dialog, "WM_NAME");
      EXPECT_EQ(xprop(dialog, "WM_NAME").find("\"開く\""), std::string::npos) << xprop(dialog, "WM_NAME");
      std::this_thread::sleep_for(700ms);
      // --sync waits until the dialog is active, so that the keys reach it and not the main
      // window.
      xdotool("windowactivate --sync " + dialog + " " + keys);
    };
    // The command answers only once the dialog is closed, and eval blocks until then. It therefore
    // runs on another thread while this one types, and its 30 second limit includes the time the
    // dialog takes.
    auto exporting = std::async(std::launch::async,
                                [&] { return h.eval("main", "return await __velistra.invoke('export_data');"); });
    // Select-all first, so the typed path replaces the proposed name instead of being added to it.
    answer("key ctrl+a type --delay 10 '" + target + "'");
    xdotool("key Return");
    auto exported = exporting.get();
    ASSERT_TRUE(exported) << exported.error().message;
    EXPECT_EQ((*exported)["path"], target);
    EXPECT_TRUE(std::filesystem::exists(target));

    auto imported = std::async(std::launch::async, [&] {
      return h.eval("main", "return await __velistra.invoke('import_data', {mode: 'merge'});");
    });
    answer("key Escape");
    auto result = imported.get();
    ASSERT_TRUE(result) << result.error().message;
    // Cancelling is a successful call with a null value, not an error.
    EXPECT_EQ(*result, nullptr);
  });
  std::lock_guard lock(m);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].save);
  EXPECT_EQ(seen[0].filter, "velistra バックアップ");
  EXPECT_EQ(seen[0].patterns, "*.json;");
  EXPECT_TRUE(seen[0].name.starts_with("velistra_backup_") && seen[0].name.ends_with(".json")) << seen[0].name;
  EXPECT_FALSE(seen[1].save);
  EXPECT_EQ(seen[1].filter, "velistra バックアップ");
}

TEST(GtkWindows, ADialogStillOpenWhenTheProgramEndsAnswersNoPath) {
  Harness h;
  // Declared outside the body because the answer is read only after the loop has ended.
  std::future<std::optional<std::filesystem::path>> asked;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    asked = std::async(std::launch::async, [&] { return h.shell().open_file_dialog({"JSON", {"json"}}); });
    const std::string main = h.xid("main");
    // The dialog must be on screen before the main window closes, or the test would not cover one
    // that is still open.
    ASSERT_TRUE(eventually([&] { return !other_window(main).empty(); }, 30s));
    ASSERT_TRUE(h.shell().window("main")->close());
  });
  // The bounded wait reports a dialog that was never answered as a failure before get is called.
  ASSERT_EQ(asked.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(asked.get().has_value());
}

TEST(GtkWindows, MiniPlayerOpensAtACornerClearOfTheMainWindowsTitleBarAndControls) {
  Harness h;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    const std::string main = h.xid("main");
    for (const bool maximised : {false, true}) {
      if (maximised) {
        ASSERT_TRUE(h.eval("main", "return await __velistra.op('window:toggle-maximize');"));
        ASSERT_TRUE(eventually([&] { return geometry(main).width > 1800; }));
      }
      open_mini_player(h, 1);
      ASSERT_TRUE(h.page_loaded("mini_player"));
      const std::string mini = h.xid("mini_player");
      // Read after any maximising has settled, so the strip tested below belongs to the main
      // window's current place.
      Geometry m = geometry(main), p;
      ASSERT_TRUE(eventually([&] { return (p = geometry(mini)).width == 300; }));
      // The strip is the top 72 pixels of the main window. With the main window at 510,240 and 900
      // wide it ends at x 1410, so a mini player at x 1620 is clear of it.
      EXPECT_FALSE(overlaps(p, Geometry{m.x, m.y, m.width, 72}))
          << (maximised ? "maximised " : "") << "main " << m.x << "," << m.y << " " << m.width << "x" << m.height
          << ", mini player " << p.x << "," << p.y;
      // 1920 - 300 - 40 is 1580, so together with the next check x must lie between 1581 and 1620.
      EXPECT_GT(p.x, 1920 - 300 - 40);  // at the right edge of the screen
      EXPECT_LE(p.x + p.width, 1920);
      if (!maximised) {
        EXPECT_LT(p.y, 100);  // at its top while the main window leaves it free
      }
      if (const char* shot = std::getenv("VELISTRA_SHOT"))
        sh(std::string("import -window root ") + shot + (maximised ? "-maximised.png" : ".png"));
      ASSERT_TRUE(h.eval("main", "return await __velistra.invoke('close_mini_player');"));
      // The second round needs the old window gone, so that opening creates a new one and chooses
      // its place again.
      ASSERT_TRUE(eventually([&] { return h.shell().window_labels().size() == 1; }));
    }
  });
}

TEST(GtkWindows, ThePagesAlertsAndConfirmationsAreTheProgramsOwnDialogs) {
  Harness h;
  h.run({main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("main"));
    const std::string main = h.xid("main");
    // Escape cancels, and so does Return: a question's default is Cancel. Its OK answers yes;
    // an alert has one button, which Return takes.
    const std::vector<std::tuple<std::string, std::string, Json>> cases = {
        {"confirm('Delete \"a\"?')", "Escape", false},
        {"confirm('Discard unsaved changes?')", "Return", false},
        {"confirm('Delete \"a\"?')", "alt+o", true},
        {"(alert('Saved'), 'seen')", "Return", "seen"}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // The alert case is a comma expression: alert itself returns nothing, so 'seen' shows that
      // the script went on after the dialog closed.
      const auto& [call, keys, expected] = cases[i];
      // The dialog halts the page's script until it is answered, so it is started 300 ms later and
      // this eval can return first. Clearing the answer keeps the previous case's value from
      // passing for this one.
      auto asked = h.eval(
          "main", "window.answer = undefined; setTimeout(() => { window.answer = " + call + "; }, 300); return true;");
      ASSERT_TRUE(asked) << asked.error().message;
      std::string box;
      ASSERT_TRUE(eventually([&] { return !(box = other_window(main)).empty(); }, 20s)) << call;
      EXPECT_NE(xprop(box, "WM_NAME").find("\"velistra\""), std::string::npos) << xprop(box, "WM_NAME");
      // Drops the "0x" and compares the hex digits alone: "0x1e00007" is looked for as "1e00007".
      EXPECT_NE(xprop(box, "WM_TRANSIENT_FOR").find(main.substr(2)), std::string::npos)
          << xprop(box, "WM_TRANSIENT_FOR");
      if (i == 0 && std::getenv("VELISTRA_SHOT"))
        sh(std::string("import -window root ") + std::getenv("VELISTRA_SHOT") + "-confirm.png");
      xdotool("windowactivate --sync " + box + " key --clearmodifiers " + keys);
      // The dialog has to be gone before the answer is read, since the page assigns it only after
      // the call returns.
      ASSERT_TRUE(eventually([&] { return other_window(main).empty(); })) << call;
      auto answer = h.eval("main", "return window.answer;");
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ(*answer, expected) << call;
    }
  });
}

TEST(GtkWindows, TheViewShowsTheKeptGroundBeforeItsPageDrawsAndKeepsTheMainPagesNew) {
  storage::testing::TempDataDir dir;
  const auto web_data = dir.root() / "webdata";
  std::filesystem::create_directories(web_data);
  { std::ofstream(web_data / "background") << "rgb(200,0,0)\n"; }
  // Built after the stream above has closed at the end of its block, so the colour is complete on
  // disk before the shell opens with this folder.
  Harness h(web_data);
  h.run({mini_player_window(), main_window()}, [&] {
    ASSERT_TRUE(h.page_loaded("mini_player"));
    ASSERT_TRUE(h.page_loaded("main"));
    // Where the page draws nothing the view's ground shows (the main page has told its own
    // ground by now, which a window opened before it does not take).
    const std::string mini = h.xid("mini_player");
    ASSERT_TRUE(h.eval("mini_player",
                       "for (const el of [document.documentElement, document.body]) "
                       "el.style.background = 'transparent'; return true;"));
    // The point 150,50 lies within the 300 by 56 window, half way across and near its bottom.
    EXPECT_TRUE(eventually([&] { return pixel(mini, 150, 50) == "srgb(200,0,0)"; })) << pixel(mini, 150, 50);
    // The main page's own ground is kept for the next start.
    ASSERT_TRUE(h.eval("main",
                       "document.body.style.background = 'rgb(1, 2, 3)'; "
                       "document.documentElement.style.colorScheme = 'dark'; return true;"));
    // The file is opened anew on each poll, and a missing one leaves text empty so the wait goes
    // on. The colour is kept without the spaces the page's style was given: "rgb(1, 2, 3)" becomes
    // "rgb(1,2,3)".
    EXPECT_TRUE(eventually([&] {
      std::ifstream in(web_data / "background");
      std::string text;
      std::getline(in, text);
      return text == "rgb(1,2,3)";
    }));
  });
}
