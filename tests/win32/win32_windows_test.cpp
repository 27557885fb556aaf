// Window operations under Wine: our own windows and Wine's notepad.
#include "platform/win32/desktop_windows.h"
#include "platform/win32/win32_platform.h"
#include "win32_support.h"

#include <algorithm>

using namespace velistra::platform;
using namespace velistra::platform::win32;
using namespace velistra::platform::win32::testing;

namespace {

// The title is compared whole, as UTF-8, and the first match in list order is returned as a copy,
// so it is a snapshot that has to be fetched again after the window changes.
std::optional<WindowInfo> find(Win32Windows& windows, const std::string& title) {
  for (const WindowInfo& w : windows.list())
    if (w.title == title) return w;
  return std::nullopt;
}

// Position of the window in list(), where a smaller number is nearer the front. An id that is not
// listed gives -1, which sorts before index 0, so ranks are only worth comparing for windows known
// to be listed.
std::ptrdiff_t rank(Win32Windows& windows, WindowId id) {
  const auto all = windows.list();
  auto it = std::find_if(all.begin(), all.end(), [&](const WindowInfo& w) { return w.id == id; });
  return it == all.end() ? -1 : it - all.begin();
}

}  // namespace

TEST(Win32Windows, ListsTitlesFrontToBackAndMeasuresTheForegroundWindow) {
  Win32Windows windows;
  TestWindow a(L"ウィンドウ A 😀", 100, 120, 300, 200, RGB(255, 255, 255));
  TestWindow b(L"window B", 500, 300, 300, 200, RGB(255, 255, 255));
  auto info = find(windows, "ウィンドウ A 😀");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->id, a.id());
  EXPECT_TRUE(info->visible);

  // The order of the pairs matters: b is raised last, and the title and origin checks after the
  // loop rely on it being in the foreground.
  for (auto [front, back] : {std::pair{&a, &b}, {&b, &a}}) {
    ASSERT_TRUE(windows.bring_to_front(front->id()));
    ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == front->window(); }));
    EXPECT_TRUE(eventually([&] { return rank(windows, front->id()) < rank(windows, back->id()); }))
        << rank(windows, front->id()) << " " << rank(windows, back->id());
  }
  EXPECT_EQ(windows.foreground_title(), "window B");
  RECT r{};
  ASSERT_TRUE(GetWindowRect(b.window(), &r));
  EXPECT_EQ(windows.foreground_origin(), (PointI{r.left, r.top}));
  EXPECT_EQ(windows.foreground_origin(), (PointI{500, 300}));

  // Hiding does not take a window out of list(); it stays there with visible false, so callers
  // that want only visible windows must filter.
  ShowWindow(a.window(), SW_HIDE);
  info = find(windows, "ウィンドウ A 😀");
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->visible);
}

TEST(Win32Windows, OperatesOnWineNotepad) {
  Win32Windows windows;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line it is given, so it needs a mutable buffer and
  // not a literal.
  std::wstring command = L"notepad.exe";
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << last_error_text();
  CloseHandle(pi.hThread);
  // An idle message queue does not prove that the main window is up, hence the polling of the list
  // below.
  WaitForInputIdle(pi.hProcess, 10000);
  std::optional<WindowInfo> pad;
  ASSERT_TRUE(eventually([&] {
    for (const WindowInfo& w : windows.list()) {
      DWORD pid = 0;
      GetWindowThreadProcessId(reinterpret_cast<HWND>(w.id.value), &pid);
      // The process id ties the match to the notepad started here, so another one already open is
      // not picked by its title.
      if (pid == pi.dwProcessId && w.visible && w.title.find("Notepad") != std::string::npos) pad = w;
    }
    return pad.has_value();
  }));
  HWND hwnd = reinterpret_cast<HWND>(pad->id.value);

  ASSERT_TRUE(windows.bring_to_front(pad->id));
  ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == hwnd; }));
  EXPECT_EQ(windows.foreground_title(), pad->title);

  struct Step {
    ShowCommand command;
    bool iconic, zoomed;
  };
  // Each step starts from the state the one before left, so Restore is tried both from minimized
  // and from maximized. Both flags are compared every time: after Maximize, for example, iconic
  // must be false and zoomed true.
  for (auto [command, iconic, zoomed] : {Step{ShowCommand::Minimize, true, false},
                                         {ShowCommand::Restore, false, false},
                                         {ShowCommand::Maximize, false, true},
                                         {ShowCommand::Restore, false, false}}) {
    SCOPED_TRACE(int(command));
    ASSERT_TRUE(windows.show(pad->id, command));
    // IsIconic and IsZoomed return an int that is merely nonzero for yes; the bool casts make it
    // comparable with the expected flags.
    EXPECT_TRUE(eventually([&] { return bool(IsIconic(hwnd)) == iconic && bool(IsZoomed(hwnd)) == zoomed; }));
  }

  // A polite close: notepad has nothing to save and ends.
  ASSERT_TRUE(windows.request_close(pad->id));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(pi.hProcess);
  // The id now names a window that is gone. All three calls run while the list is built, and each
  // must report the same error text.
  for (auto r :
       {windows.show(pad->id, ShowCommand::Restore), windows.bring_to_front(pad->id), windows.request_close(pad->id)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "ウィンドウが見つかりません");
  }
}
