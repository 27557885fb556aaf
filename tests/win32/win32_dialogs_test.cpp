// Message boxes and the prompt under Wine, answered by synthesised keys.
#include <future>

#include "platform/win32/dialogs.h"
#include "platform/win32/input_synth.h"
#include "win32_support.h"

using namespace velistra;
using namespace velistra::platform;
using namespace velistra::platform::win32;
using namespace velistra::platform::win32::testing;
using namespace std::chrono_literals;

namespace {

// For prompts that a key or shut_down() is to end, as it stays false. At namespace scope it
// outlives the tasks that are handed it.
const std::atomic<bool> no_stop{false};

// The dialog of that caption once it is up, in front.
HWND wait_for_dialog(const wchar_t* caption) {
  HWND box = nullptr;
  eventually([&] {
    // #32770 is the system's class for dialogs, message boxes included. The whole caption has to
    // match, so "velistra" does not find "velistra notice".
    box = FindWindowW(L"#32770", caption);
    return box && IsWindowVisible(box);
  });
  if (box) {
    // Synthesised keys go to whatever window has the focus, so the box has to be in front before a
    // caller types.
    SetForegroundWindow(box);
    eventually([&] { return GetForegroundWindow() == box; });
  }
  return box;
}

// An ASSERT_TRUE that fails here leaves only this helper; the calling test is marked failed but
// runs on.
void press(Win32Input& input, HookKey key) {
  ASSERT_TRUE(input.key_down(key));
  ASSERT_TRUE(input.key_up(key));
}

// Counts the visible dialogs of the whole desktop, not just this process, so the tests that
// compare the number need a desktop without other dialogs.
int open_dialogs() {
  int n = 0;
  EnumWindows(
      [](HWND w, LPARAM count) {
        wchar_t name[16];
        if (GetClassNameW(w, name, 16) && std::wstring(name) == L"#32770" && IsWindowVisible(w))
          ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&n));
  return n;
}

}  // namespace

TEST(Win32Dialogs, MessageBoxShowsItsTextAndReturnsOnEnter) {
  Win32Dialogs dialogs;
  Win32Input input;
  // The call blocks until the box is answered, so it runs on a second thread while this one plays
  // the user.
  auto done =
      std::async(std::launch::async, [&] { return dialogs.message_box("お知らせ: 処理が終わりました", "velistra"); });
  HWND box = wait_for_dialog(L"velistra");
  ASSERT_TRUE(box);
  // The message box keeps its text in the static control 0xFFFF.
  wchar_t text[128] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 128);
  EXPECT_EQ(narrow(text), "お知らせ: 処理が終わりました");
  EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout);  // it waits for the user
  press(input, HookKey::Return);
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(done.get());
}

TEST(Win32Dialogs, PromptGivesTheTypedTextOrNothingOnCancel) {
  Win32Dialogs dialogs;
  Win32Input input;
  auto answer =
      std::async(std::launch::async, [&] { return dialogs.prompt("名前を入力してください", "velistra", no_stop); });
  HWND box = wait_for_dialog(L"velistra");
  ASSERT_TRUE(box);
  // Sent one UTF-16 unit at a time: the emoji is a surrogate pair, so these 11 characters take 12
  // calls.
  for (char16_t u : std::u16string(u"  yes 日本 😀 ")) ASSERT_TRUE(input.type_unit(u));
  // Typed keys arrive with a delay. Return waits until control 101 shows the whole text, or the
  // answer could be cut short.
  ASSERT_TRUE(eventually([&] {
    wchar_t text[64] = {};
    GetDlgItemTextW(box, 101, text, 64);
    return narrow(text) == "  yes 日本 😀 ";
  }));
  press(input, HookKey::Return);
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get(), "  yes 日本 😀 ");  // trimming is the caller's

  auto cancelled = std::async(std::launch::async, [&] { return dialogs.prompt("もう一度", "velistra", no_stop); });
  ASSERT_TRUE(wait_for_dialog(L"velistra"));
  // Text is typed first to show that Escape drops it rather than handing it back.
  for (char16_t u : std::u16string(u"typed")) ASSERT_TRUE(input.type_unit(u));
  press(input, HookKey::Escape);
  ASSERT_EQ(cancelled.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(cancelled.get(), "");
}

// A run's stop closes the open prompt within the 50 ms of its check, as a
// cancel. (The prompt's call returns once Wine has taken the window down,
// which without a window manager waits for one up to 2 s.)
TEST(Win32Dialogs, AStopClosesTheOpenPrompt) {
  Win32Dialogs dialogs;
  std::atomic<bool> stop{false};
  auto answer = std::async(std::launch::async, [&] { return dialogs.prompt("止めます", "velistra stop", stop); });
  ASSERT_TRUE(wait_for_dialog(L"velistra stop"));
  const auto stopped_at = std::chrono::steady_clock::now();
  stop = true;
  while (open_dialogs() > 0 && std::chrono::steady_clock::now() - stopped_at < 5s) std::this_thread::sleep_for(5ms);
  // The loop above gives up after 5 s, so a prompt that ignores the stop fails here instead of
  // hanging the loop.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 500ms);
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  // An error would read "failed", which keeps it apart from the empty text of a cancel.
  EXPECT_EQ(answer.get().value_or("failed"), "");
}

TEST(Win32Dialogs, ShutDownClosesOpenBoxesAndAnswersLaterPromptsAsCancelled) {
  Win32Dialogs dialogs;
  ASSERT_TRUE(dialogs.show_message("開いたまま", "velistra notice"));  // returns at once
  ASSERT_TRUE(wait_for_dialog(L"velistra notice"));
  auto waiting = std::async(std::launch::async, [&] { return dialogs.prompt("待っています", "velistra", no_stop); });
  ASSERT_TRUE(wait_for_dialog(L"velistra"));
  EXPECT_EQ(open_dialogs(), 2);

  dialogs.shut_down();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), "");
  EXPECT_TRUE(eventually([] { return open_dialogs() == 0; }));

  auto later = std::async(std::launch::async, [&] { return dialogs.prompt("後から", "velistra", no_stop); });
  // No key is pressed here, so the prompt can only be ready if it returned without waiting for a
  // user.
  ASSERT_EQ(later.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(later.get(), "");
  EXPECT_TRUE(dialogs.show_message("後から", "velistra"));
  // Called on the test's own thread: it has to return at once, since nobody is left to answer a
  // box.
  EXPECT_TRUE(dialogs.message_box("後から", "velistra"));
  EXPECT_EQ(open_dialogs(), 0);
}
