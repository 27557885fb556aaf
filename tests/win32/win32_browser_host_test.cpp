// The browser shell's Windows host under Wine: which browser it starts and
// how, the raising and pinning of a window found by its title, and the
// common file dialogs and the question box answered with synthesised keys.
#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/os/win32.h"
#include "platform/win32/input_synth.h"
#include "shell/browser/browser_host.h"
#include "win32_support.h"

using namespace velistra;
using namespace velistra::platform;
using namespace velistra::platform::win32;
using namespace velistra::platform::win32::testing;
using namespace velistra::shell;
using namespace velistra::shell::browser;
using namespace std::chrono_literals;

namespace {

const std::wstring kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

std::filesystem::path scratch(const wchar_t* name) {
  auto dir = std::filesystem::temp_directory_path() / L"velistra-host-test" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The recorder under a browser's file name, so that a test can tell which
// one was started.
std::filesystem::path fake_browser(const std::filesystem::path& dir, const wchar_t* exe) {
  const auto path = dir / exe;
  std::filesystem::copy_file(std::filesystem::path(L"Z:" + widen(VELISTRA_ARGS_RECORDER)), path,
                             std::filesystem::copy_options::overwrite_existing);
  return path;
}

void set_default(HKEY root, const std::wstring& key, const std::wstring& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 DWORD((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

void remove_app_paths() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    for (const wchar_t* exe : {L"msedge.exe", L"chrome.exe"}) RegDeleteTreeW(root, (kAppPaths + exe).c_str());
}

// What the recorder wrote, once it has.
std::string recorded(const std::filesystem::path& file) {
  std::string text;
  eventually(
      [&] {
        std::ifstream in(file, std::ios::binary);
        if (!in) return false;
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
        return true;
      },
      15s);
  return text;
}

// The common dialog of this process once it is up, in front.
HWND wait_for_file_dialog() {
  HWND found = nullptr;
  eventually([&] {
    found = nullptr;
    EnumWindows(
        [](HWND w, LPARAM out) {
          wchar_t name[16];
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          if (pid == GetCurrentProcessId() && IsWindowVisible(w) && GetClassNameW(w, name, 16) &&
              std::wstring(name) == L"#32770") {
            *reinterpret_cast<HWND*>(out) = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found != nullptr;
  });
  if (found) {
    SetForegroundWindow(found);
    eventually([&] { return GetForegroundWindow() == found; });
  }
  return found;
}

std::string item_text(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return narrow(text);
}

// The file name box: a combo box in the newer layout, an edit in the older.
std::string file_name_box(HWND dialog) {
  const std::string combo = item_text(dialog, cmb13);
  return combo.empty() ? item_text(dialog, edt1) : combo;
}

void press(Win32Input& input, HookKey key) {
  ASSERT_TRUE(input.key_down(key));
  ASSERT_TRUE(input.key_up(key));
}

// Replaces what the file name box holds with `text`, typed.
void type_file_name(Win32Input& input, HWND dialog, const std::wstring& text) {
  ASSERT_TRUE(input.key_down(HookKey::ControlLeft));
  press(input, HookKey::KeyA);
  ASSERT_TRUE(input.key_up(HookKey::ControlLeft));
  press(input, HookKey::Delete);
  for (wchar_t u : text) ASSERT_TRUE(input.type_unit(char16_t(u)));
  ASSERT_TRUE(eventually([&] { return widen(file_name_box(dialog)) == text; })) << file_name_box(dialog);
}

const FileFilter kBackup{"velistra バックアップ", {"json"}};

}  // namespace

TEST(Win32BrowserHost, StartsEdgeElseChromeAsAnAppWindowElseTheDefaultBrowser) {
  const auto dir = scratch(L"browsers");
  const auto edge = fake_browser(dir, L"msedge.exe");
  const auto chrome = fake_browser(dir, L"chrome.exe");
  const auto opener = fake_browser(dir, L"opener.exe");
  const auto record = dir / L"args.txt";
  SetEnvironmentVariableW(L"VELISTRA_ARGS_FILE", record.c_str());
  // The default browser: whatever opens http addresses.
  set_default(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http\\shell\\open\\command",
              L"\"" + opener.wstring() + L"\" \"%1\"");

  struct Case {
    const char* what;
    std::vector<std::pair<HKEY, std::wstring>> registered;  // App Paths\<exe> -> path
    std::filesystem::path started;
    bool app_window;
  };
  const std::vector<Case> cases = {
      {"Edge for the user, Chrome for the machine",
       {{HKEY_CURRENT_USER, L"msedge.exe|" + edge.wstring()}, {HKEY_LOCAL_MACHINE, L"chrome.exe|" + chrome.wstring()}},
       edge,
       true},
      {"Edge for the machine, quoted, and Chrome for the user",
       {{HKEY_LOCAL_MACHINE, L"msedge.exe|\"" + edge.wstring() + L"\""},
        {HKEY_CURRENT_USER, L"chrome.exe|" + chrome.wstring()}},
       edge,
       true},
      {"Edge registered at a path that is gone, Chrome present",
       {{HKEY_LOCAL_MACHINE, L"msedge.exe|" + (dir / L"gone" / L"msedge.exe").wstring()},
        {HKEY_LOCAL_MACHINE, L"chrome.exe|" + chrome.wstring()}},
       chrome,
       true},
      {"neither", {}, opener, false},
  };
  const std::string url = "http://127.0.0.1:5123/launch?code=0123abcd";
  auto host = make_platform_browser_host();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    remove_app_paths();
    std::filesystem::remove(record);
    for (const auto& [root, entry] : c.registered) {
      const auto bar = entry.find(L'|');
      set_default(root, kAppPaths + entry.substr(0, bar), entry.substr(bar + 1));
    }
    ASSERT_TRUE(host->open_app_window({"main", "velistra", url, 900, 600, false}));
    const std::string line = recorded(record);
    const std::string exe = narrow(c.started.filename().wstring());
    EXPECT_NE(line.find(exe), std::string::npos) << line;
    if (c.app_window) {
      EXPECT_NE(line.find(" --app=" + url + " "), std::string::npos) << line;
      EXPECT_NE(line.find(" --window-size=900,600"), std::string::npos) << line;
      // A profile of ours, not the user's own.
      const auto profile = line.find("--user-data-dir=");
      ASSERT_NE(profile, std::string::npos) << line;
      EXPECT_NE(line.find("velistra", profile), std::string::npos) << line;
    } else {
      EXPECT_NE(line.find(url), std::string::npos) << line;
      EXPECT_EQ(line.find("--app"), std::string::npos) << line;
    }
  }
  remove_app_paths();
}

TEST(Win32BrowserHost, RaisesAndPinsTheWindowOfThatTitle) {
  TestWindow page(L"velistra", 40, 40, 300, 200, RGB(200, 220, 255));
  TestWindow other(L"something else", 80, 80, 300, 200, RGB(255, 220, 200));
  auto host = make_platform_browser_host();

  ASSERT_TRUE(other.focus_edit());
  ShowWindow(page.window(), SW_MINIMIZE);
  ASSERT_TRUE(eventually([&] { return IsIconic(page.window()) != FALSE; }));
  ASSERT_TRUE(host->raise_window("main", "velistra"));
  EXPECT_TRUE(eventually([&] { return !IsIconic(page.window()) && GetForegroundWindow() == page.window(); }));
  // Where a hotkey was pressed: in the window, then in another program's.
  const std::vector<AppWindowName> open{{"main", "velistra"}};
  auto keys = host->key_window(open);
  EXPECT_TRUE(keys.known);
  EXPECT_EQ(keys.label, "main");
  ASSERT_TRUE(other.focus_edit());
  ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == other.window(); }));
  keys = host->key_window(open);
  EXPECT_TRUE(keys.known);
  EXPECT_EQ(keys.label, "");

  auto topmost = [](HWND w) { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
  ASSERT_TRUE(host->set_always_on_top("main", "velistra", true));
  EXPECT_TRUE(topmost(page.window()));
  EXPECT_FALSE(topmost(other.window()));
  ASSERT_TRUE(host->set_always_on_top("main", "velistra", false));
  EXPECT_FALSE(topmost(page.window()));

  // Only that title: not a prefix of another, not an empty one.
  for (const char* title : {"velis", "something", "", "missing"}) {
    SCOPED_TRACE(title);
    const auto raised = host->raise_window("main", title);
    ASSERT_FALSE(raised);
    EXPECT_EQ(raised.error().message, fmt::format("no window titled \"{}\" is open", title));
    EXPECT_FALSE(host->set_always_on_top("main", title, true));
  }
  EXPECT_FALSE(topmost(other.window()));
}

// The main window and the mini player show the same title: the mini
// player's is the window that appeared after its browser started, and each
// label raises its own.
TEST(Win32BrowserHost, WindowsOfOneTitleAreToldApartByLabel) {
  const auto dir = scratch(L"labels");
  SetEnvironmentVariableW(L"VELISTRA_ARGS_FILE", (dir / L"args.txt").c_str());
  remove_app_paths();
  set_default(HKEY_CURRENT_USER, kAppPaths + L"msedge.exe", fake_browser(dir, L"msedge.exe").wstring());
  auto topmost = [](HWND w) { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
  auto host = make_platform_browser_host();

  TestWindow main(L"velistra", 40, 40, 300, 200, RGB(200, 220, 255));
  // Shown long before the mini player opens, as in the program.
  ASSERT_TRUE(eventually([&] { return IsWindowVisible(main.window()) != FALSE; }));
  AppWindowRequest request{.label = "mini_player", .title = "velistra", .url = "http://127.0.0.1:5123/launch"};
  request.width = 300;
  request.height = 56;
  request.resizable = false;
  request.always_on_top = true;
  ASSERT_TRUE(host->open_app_window(request));
  // As a browser already running shows it: at a size of its own, framed,
  // behind the main window.
  TestWindow mini(L"velistra", 400, 40, 640, 480, RGB(255, 220, 200));
  SetWindowPos(main.window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(eventually([&] { return topmost(mini.window()); }));
  EXPECT_FALSE(topmost(main.window()));
  // No frame to size it by, and the inner size asked for.
  const LONG_PTR style = GetWindowLongPtrW(mini.window(), GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  RECT client{}, outer{};
  GetClientRect(mini.window(), &client);
  GetWindowRect(mini.window(), &outer);
  const int dpi = int(GetDpiForWindow(mini.window()));
  EXPECT_EQ(client.right, MulDiv(300, dpi, 96));
  EXPECT_EQ(client.bottom, MulDiv(56, dpi, 96));
  EXPECT_EQ(outer.right - outer.left, client.right);
  // The main window keeps its own frame.
  EXPECT_NE(GetWindowLongPtrW(main.window(), GWL_STYLE) & WS_CAPTION, 0);

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(host->raise_window("mini_player", "velistra"));
    EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == mini.window(); }));
    ASSERT_TRUE(host->raise_window("main", "velistra"));
    EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == main.window(); }));
  }
  remove_app_paths();
}

TEST(Win32BrowserHost, SaveDialogPresetsTheNameAndAnswersTheTypedPath) {
  const auto dir = scratch(L"save");
  auto host = make_platform_browser_host();
  Win32Input input;

  struct Case {
    std::wstring typed;  // empty: Enter on the preset name is not tried, the folder is unknown
    std::filesystem::path expected;
  };
  const std::vector<Case> cases = {
      {(dir / L"バックアップ.json").wstring(), dir / L"バックアップ.json"},
      {(dir / L"no extension").wstring(), dir / L"no extension.json"},  // the filter's extension is added
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.typed));
    auto chosen = std::async(std::launch::async,
                             [&] { return host->save_file_dialog(kBackup, "velistra_backup_20250131_235907.json"); });
    HWND dialog = wait_for_file_dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(file_name_box(dialog), "velistra_backup_20250131_235907.json");
    EXPECT_EQ(item_text(dialog, cmb1), "velistra バックアップ");
    EXPECT_EQ(chosen.wait_for(300ms), std::future_status::timeout);  // it waits for the user
    type_file_name(input, dialog, c.typed);
    press(input, HookKey::Return);
    ASSERT_EQ(chosen.wait_for(15s), std::future_status::ready);
    const auto path = chosen.get();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->wstring(), c.expected.wstring());
  }

  auto cancelled = std::async(std::launch::async, [&] { return host->save_file_dialog(kBackup, "x.json"); });
  ASSERT_TRUE(wait_for_file_dialog());
  press(input, HookKey::Escape);
  ASSERT_EQ(cancelled.wait_for(15s), std::future_status::ready);
  EXPECT_FALSE(cancelled.get());
}

TEST(Win32BrowserHost, OpenDialogAnswersAnExistingFileOnly) {
  const auto dir = scratch(L"open");
  const auto existing = dir / L"読み込み.json";
  std::ofstream(existing) << "{}";
  auto host = make_platform_browser_host();
  Win32Input input;

  auto chosen = std::async(std::launch::async, [&] { return host->open_file_dialog(kBackup); });
  HWND dialog = wait_for_file_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(file_name_box(dialog), "");  // no name is preset
  EXPECT_EQ(item_text(dialog, cmb1), "velistra バックアップ");
  // A file that is not there: the dialog says so and stays.
  type_file_name(input, dialog, (dir / L"missing.json").wstring());
  press(input, HookKey::Return);
  EXPECT_EQ(chosen.wait_for(1s), std::future_status::timeout);
  press(input, HookKey::Return);  // the dialog's notice
  ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == dialog; }));
  type_file_name(input, dialog, existing.wstring());
  press(input, HookKey::Return);
  ASSERT_EQ(chosen.wait_for(15s), std::future_status::ready);
  const auto path = chosen.get();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->wstring(), existing.wstring());

  auto cancelled = std::async(std::launch::async, [&] { return host->open_file_dialog(kBackup); });
  ASSERT_TRUE(wait_for_file_dialog());
  press(input, HookKey::Escape);
  ASSERT_EQ(cancelled.wait_for(15s), std::future_status::ready);
  EXPECT_FALSE(cancelled.get());
}

// The page's question in the system's box, titled as its window: Return takes
// Cancel, its default, and OK answers yes. A box still open when the host
// goes is answered Cancel.
TEST(Win32BrowserHost, AQuestionDefaultsToCancel) {
  auto host = make_platform_browser_host();
  Win32Input input;
  const std::string question = "You have unsaved changes. Discard them?";
  const auto ask = [&] {
    auto answered = std::make_shared<std::promise<std::optional<bool>>>();
    host->ask("main", "velistra", question, [answered](std::optional<bool> ok) { answered->set_value(ok); });
    return answered->get_future();
  };

  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Return");
    auto answer = ask();
    HWND box = wait_for_file_dialog();  // a message box is a dialog too
    ASSERT_TRUE(box);
    wchar_t caption[64] = {};
    GetWindowTextW(box, caption, 64);
    EXPECT_EQ(narrow(caption), "velistra");
    EXPECT_EQ(item_text(box, 0xFFFF), question);  // the box's text
    EXPECT_EQ(answer.wait_for(300ms), std::future_status::timeout);  // it waits for the user
    if (ok)
      PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    else
      press(input, HookKey::Return);
    ASSERT_EQ(answer.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::optional<bool>(ok));
    ASSERT_TRUE(eventually([&] { return !IsWindow(box); }));
  }

  auto left = ask();
  ASSERT_TRUE(wait_for_file_dialog());
  host.reset();
  ASSERT_EQ(left.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(left.get(), std::optional<bool>(false));
}

// A dialog of the app window: owned by it (no taskbar entry of its own, the
// window unusable behind it), opening in Documents, then where the user
// chose the last file.
TEST(Win32BrowserHost, DialogsBelongToTheMainWindowAndOpenInDocumentsThenTheLastFolder) {
  const auto dir = scratch(L"dialog-folders");
  SetEnvironmentVariableW(L"VELISTRA_ARGS_FILE", (dir / L"args.txt").c_str());
  remove_app_paths();
  set_default(HKEY_CURRENT_USER, kAppPaths + L"msedge.exe", fake_browser(dir, L"msedge.exe").wstring());
  auto host = make_platform_browser_host();
  ASSERT_TRUE(host->open_app_window({"main", "velistra dialogs", "http://127.0.0.1:5123/launch", 900, 600, true}));
  TestWindow main(L"velistra dialogs", 40, 40, 300, 200, RGB(200, 220, 255));
  // Learnt once the window shows with the page's title.
  ASSERT_TRUE(host->raise_window("main", "velistra dialogs"));
  std::this_thread::sleep_for(300ms);
  Win32Input input;
  auto folder_of = [](HWND dialog) {
    wchar_t path[MAX_PATH] = {};
    SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(path));
    return std::filesystem::path(path);
  };
  const auto documents = os::known_folder(FOLDERID_Documents);
  ASSERT_TRUE(documents);

  auto first = std::async(std::launch::async, [&] { return host->save_file_dialog(kBackup, "a.json"); });
  HWND dialog = wait_for_file_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), main.window());
  EXPECT_FALSE(IsWindowEnabled(main.window()));
  EXPECT_TRUE(std::filesystem::equivalent(folder_of(dialog), *documents)) << folder_of(dialog);
  type_file_name(input, dialog, (dir / L"chosen.json").wstring());
  press(input, HookKey::Return);
  ASSERT_EQ(first.wait_for(15s), std::future_status::ready);
  ASSERT_TRUE(first.get());
  EXPECT_TRUE(eventually([&] { return IsWindowEnabled(main.window()) != FALSE; }));

  auto second = std::async(std::launch::async, [&] { return host->open_file_dialog(kBackup); });
  dialog = wait_for_file_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(std::filesystem::equivalent(folder_of(dialog), dir)) << folder_of(dialog);
  press(input, HookKey::Escape);
  ASSERT_EQ(second.wait_for(15s), std::future_status::ready);
  EXPECT_FALSE(second.get());
  remove_app_paths();
}
