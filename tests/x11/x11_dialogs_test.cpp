// The prompt and the message box, answered by "the user" through xdotool.
#include <cstdlib>
#include <future>

#include "x11_support.h"
#include "platform/zenity/zenity_dialogs.h"

using namespace velistra::platform;
using namespace velistra::platform::x11;
using velistra::platform::zenity::run_capture;
using namespace velistra::platform::x11::testing;
using namespace std::chrono_literals;

namespace {

// Waits for the dialog's window and gives it the keyboard.
bool focus_dialog(const std::string& title) {
  for (int i = 0; i < 100; ++i) {
    auto ids = run_capture({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, {});
    if (ids && !ids->empty()) {
      const std::string id = ids->substr(0, ids->find('\n'));
      (void)run_capture({"xdotool", "windowactivate", "--sync", id}, {});  // the keys show whether it took
      std::this_thread::sleep_for(300ms);                                  // let the dialog settle on its focus widget
      return true;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

int xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }

const std::atomic<bool> no_stop{false};

}  // namespace

TEST(X11Dialogs, PromptGivesTheTypedAnswerUntrimmed) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  auto answer = std::async(std::launch::async, [&] {
    // Characters a shell or markup would read are plain text here.
    return p.dialogs.prompt("名前は? $(touch /tmp/x) <b>_x_</b> \\n", "velistra-prompt", no_stop);
  });
  ASSERT_TRUE(focus_dialog("velistra-prompt"));
  ASSERT_EQ(xdotool("type --delay 20 ' yes '"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  auto r = answer.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, " yes ");
}

TEST(X11Dialogs, CancelledPromptIsEmptyAndMessageBoxReturnsWhenClosed) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  auto answer = std::async(std::launch::async, [&] { return p.dialogs.prompt("?", "velistra-cancel", no_stop); });
  ASSERT_TRUE(focus_dialog("velistra-cancel"));
  ASSERT_EQ(xdotool("type --delay 20 'typed'"), 0);
  ASSERT_EQ(xdotool("key Escape"), 0);
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(answer.get().value_or("failed"), "");

  auto box = std::async(std::launch::async, [&] { return p.dialogs.message_box("<i>done</i> & ok", "velistra-box"); });
  ASSERT_TRUE(focus_dialog("velistra-box"));
  EXPECT_EQ(box.wait_for(300ms), std::future_status::timeout);  // open until closed
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_EQ(box.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(box.get());
}

// The program's end: an open prompt answers as cancelled, a box shown
// without waiting goes away, and a later prompt does not open at all.
TEST(X11Dialogs, ShutDownClosesWhatIsOpenAndRefusesNewPrompts) {
  velistra::platform::zenity::ZenityDialogs dialogs("");
  ASSERT_TRUE(dialogs.show_message("still here", "velistra-shown"));  // returns at once
  auto answer = std::async(std::launch::async, [&] { return dialogs.prompt("?", "velistra-open", no_stop); });
  ASSERT_TRUE(focus_dialog("velistra-open"));
  ASSERT_TRUE(focus_dialog("velistra-shown"));
  dialogs.shut_down();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get().value_or("failed"), "");
  auto left = run_capture({"xdotool", "search", "--onlyvisible", "--name", "^velistra-shown$"}, {});
  EXPECT_TRUE(!left || left->empty());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dialogs.prompt("again?", "velistra-late", no_stop).value_or("failed"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// A run's stop closes the open prompt within the 50 ms of its check, as a cancel.
TEST(X11Dialogs, AStopClosesTheOpenPrompt) {
  velistra::platform::zenity::ZenityDialogs dialogs("");
  std::atomic<bool> stop{false};
  auto answer = std::async(std::launch::async, [&] { return dialogs.prompt("?", "velistra-stopped", stop); });
  ASSERT_TRUE(focus_dialog("velistra-stopped"));
  ASSERT_EQ(xdotool("type --delay 20 'typed'"), 0);
  const auto stopped_at = std::chrono::steady_clock::now();
  stop = true;
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 500ms);
  EXPECT_EQ(answer.get().value_or("failed"), "");
  auto left = run_capture({"xdotool", "search", "--onlyvisible", "--name", "^velistra-stopped$"}, {});
  EXPECT_TRUE(!left || left->empty());
}

TEST(X11Dialogs, MissingProgramIsAnError) {
  velistra::platform::zenity::ZenityDialogs dialogs("", "velistra-no-such-dialog-program");
  auto r = dialogs.prompt("x", "velistra", no_stop);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("velistra-no-such-dialog-program"), std::string::npos);
  EXPECT_FALSE(dialogs.message_box("x", "velistra"));
}
