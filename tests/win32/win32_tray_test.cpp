// The notification-area icon: its menu, and a program that starts without a
// window leaves the focus where the user had it: notepad is in front, the notification-area icon comes (with its
// first-start balloon) or velistra.exe starts, and keys typed the way a
// script types them still land in notepad without a click. Runs on a display
// with a window manager (run_with_wine.sh --wm), which gives the focus to
// the window Wine shows for the icon where no desktop tray is.
#include <winsock2.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/win32/input_synth.h"
#include "shell/tray/tray_icon.h"
#include "win32_support.h"

using namespace velistra;
using namespace velistra::platform::win32;
using namespace velistra::platform::win32::testing;
using namespace velistra::platform;
using namespace std::chrono_literals;

namespace {

struct Notepad {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;
  HWND edit = nullptr;

  Notepad() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = L"notepad.exe";
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      ADD_FAILURE() << "notepad did not start";
      return;
    }
    eventually(
        [&] {
          window = FindWindowW(L"Notepad", nullptr);
          return window && IsWindowVisible(window);
        },
        30s);
    if (window) edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
  }
  ~Notepad() {
    if (process.hProcess) {
      TerminateProcess(process.hProcess, 0);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }

  std::string text() const {
    wchar_t buffer[256] = {};
    SendMessageW(edit, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer));
    return narrow(buffer);
  }
  void clear() const { SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"")); }
};

// The X window that has the input focus, by its name.
std::string focused_x_window() {
  std::string name;
  run_unix("xdotool getwindowfocus getwindowname", &name);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// Keys typed as a script types them, to whatever has the focus.
bool reaches_notepad(const Notepad& notepad, const std::u16string& keys) {
  notepad.clear();
  Win32Input input;
  for (char16_t u : keys) EXPECT_TRUE(input.type_unit(u));
  return eventually([&] { return notepad.text() == narrow(std::wstring(keys.begin(), keys.end())); }, 5s);
}

// Notepad in front with the keyboard, checked the way the test types.
void focus(const Notepad& notepad) {
  ASSERT_TRUE(notepad.edit);
  SetForegroundWindow(notepad.window);
  ASSERT_TRUE(eventually([] { return focused_x_window().find("Notepad") != std::string::npos; }));
  ASSERT_TRUE(reaches_notepad(notepad, u"before"));
}

// Whatever took the focus takes it while the icon and its balloon come (up
// to 2 s later): give it time to.
void settle() { std::this_thread::sleep_for(3500ms); }

std::uint16_t free_port() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
  int size = sizeof at;
  getsockname(s, reinterpret_cast<sockaddr*>(&at), &size);
  closesocket(s);
  return ntohs(at.sin_port);
}

}  // namespace

TEST(Win32Focus, TheIconAndItsBalloonLeaveTheFocusWhereItWas) {
  Notepad notepad;
  focus(notepad);
  shell::tray::TrayOptions options;
  options.tooltip = "velistra";
  options.balloon = shell::tray::Balloon{"velistra", "最初の起動です"};
  auto icon = shell::tray::TrayIcon::open(std::move(options));
  ASSERT_TRUE(icon);
  settle();
  EXPECT_EQ(GetForegroundWindow(), notepad.window) << window_title(GetForegroundWindow());
  EXPECT_TRUE(reaches_notepad(notepad, u"after 日本")) << notepad.text();
}

TEST(Win32Focus, VelistraExeStartsWithoutTakingTheFocus) {
  // Its own port; the data folder is the prefix's own.
  wchar_t roaming[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", roaming, MAX_PATH), 0u);
  const auto data = std::filesystem::path(roaming) / L"velistra";
  std::filesystem::create_directories(data);
  std::ofstream(data / L"settings.json")
      << R"({"record_hotkey": "F9", "play_hotkey": "F5", "pause_hotkey": "F6", "find_image_threshold": 0.8,)"
      << R"( "mouse_move_interval_ms": 16, "use_relative_coords": false, "mcp_port": )" << free_port() << "}";

  Notepad notepad;
  focus(notepad);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION program{};
  // Without windows: the browser window would rightly take the focus.
  std::wstring line = L"\"Z:" + widen(VELISTRA_EXE_PATH) + L"\" --headless";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &program));
  EXPECT_TRUE(eventually([] { return FindWindowW(shell::tray::kWindowClass, nullptr) != nullptr; }, 30s));
  settle();
  EXPECT_EQ(GetForegroundWindow(), notepad.window) << window_title(GetForegroundWindow());
  EXPECT_TRUE(reaches_notepad(notepad, u"after 日本")) << notepad.text();
  TerminateProcess(program.hProcess, 0);
  CloseHandle(program.hThread);
  CloseHandle(program.hProcess);
}

TEST(Win32Tray, TheMenuOpensTheWindowOrQuits) {
  struct Case {
    const char* what;
    int item;  // clicked, by position
    int opened;
    int quit;
  };
  const std::vector<Case> cases = {
      {"velistra を開く", 0, 1, 0},
      {"終了", 3, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> opened{0};
    std::atomic<int> quit{0};
    shell::tray::TrayOptions options;
    options.tooltip = "velistra";
    options.open_window = [&] { ++opened; };
    options.quit = [&](shell::tray::TrayOptions::Quit why) {
      EXPECT_EQ(why, shell::tray::TrayOptions::Quit::Menu);
      ++quit;
    };
    auto icon = shell::tray::TrayIcon::open(std::move(options));
    ASSERT_TRUE(icon);
    HWND window = FindWindowW(shell::tray::kWindowClass, nullptr);
    ASSERT_TRUE(window);
    // A right click on the icon, as the notification area reports it; the
    // menu opens where the pointer is.
    Win32Input input;
    ASSERT_TRUE(input.move_to(400, 300));
    PostMessageW(window, shell::tray::kIconMessage, 1, WM_RBUTTONUP);
    HWND menu = nullptr;
    ASSERT_TRUE(eventually([&] {
      menu = FindWindowW(L"#32768", nullptr);
      return menu && IsWindowVisible(menu);
    }));
    // The items as the user reads them.
    HMENU items = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
    ASSERT_TRUE(items);
    std::vector<std::string> names;
    for (int i = 0; i < GetMenuItemCount(items); ++i) {
      wchar_t name[64] = {};
      GetMenuStringW(items, UINT(i), name, 64, MF_BYPOSITION);
      names.push_back(narrow(name));
    }
    // In the language of the tooltip, the balloon and the native side's messages.
    EXPECT_EQ(names, (std::vector<std::string>{"velistra を開く", "データフォルダーを開く", "", "終了"}));
    RECT at{};
    ASSERT_TRUE(GetMenuItemRect(nullptr, items, UINT(c.item), &at));
    ASSERT_TRUE(input.move_to((at.left + at.right) / 2.0, (at.top + at.bottom) / 2.0));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(input.button_down(HookButton{}));
    ASSERT_TRUE(input.button_up(HookButton{}));
    EXPECT_TRUE(eventually([&] { return !IsWindowVisible(menu); }));
    EXPECT_TRUE(eventually([&] { return opened == c.opened && quit == c.quit; }, 2s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(quit, c.quit);
  }
}
