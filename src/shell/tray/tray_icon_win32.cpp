#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "shell/tray/tray_icon.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "core/diag.h"
#include "core/os/path.h"
#include "core/os/win32.h"

namespace velistra::shell::tray {

namespace {

constexpr UINT kIconId = 1;
static_assert(kIconMessage == WM_APP + 1);
constexpr UINT kTooltipChanged = WM_APP + 2;  // set_tooltip from another thread
constexpr UINT kClose = WM_APP + 3;           // the destructor
constexpr UINT kOpenFolder = 1;               // menu items
constexpr UINT kQuit = 2;
constexpr UINT kOpenWindow = 3;
// Where no desktop tray hosts the icon, the system shows a window of its own
// for it (Wine: "Wine System Tray"), and a window manager gives that new window
// the focus: the keys the user's scripts type would go there. A moment after
// the icon comes (the manager acts on its own time), a foreground that the
// area's process took without the user's input goes back to the user's window.
constexpr UINT_PTR kFocusTimer = 1;
constexpr UINT kFocusDelay = 400;  // ms
// How long a session's end waits for the runs to be stopped; after about as
// long the system offers the user to end the program anyway.
constexpr auto kSessionEndWait = std::chrono::seconds(5);

// Copies as much of `text` as fits, with the terminating zero.
template <std::size_t N>
void copy_truncated(wchar_t (&field)[N], std::string_view utf8) {
  std::wstring wide = os::widen(utf8);
  if (wide.size() >= N) {
    wide.resize(N - 1);
    // Half a surrogate pair at the end would show as a box.
    if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
  }
  wcsncpy(field, wide.c_str(), N);
  field[N - 1] = L'\0';
}

std::string error_text(DWORD code) { return win32_error_text(code); }

DWORD last_input() {
  LASTINPUTINFO info{};
  info.cbSize = sizeof info;
  return GetLastInputInfo(&info) ? info.dwTime : 0;
}

// The process that hosts the notification area.
DWORD notification_area_process() {
  HWND area = FindWindowW(L"Shell_TrayWnd", nullptr);
  DWORD process = 0;
  if (area) GetWindowThreadProcessId(area, &process);
  return process;
}

// How many windows that process shows.
int notification_area_windows() {
  struct Count {
    DWORD process = 0;
    int shown = 0;
  } count{notification_area_process()};
  if (!count.process) return 0;
  EnumWindows(
      [](HWND w, LPARAM param) {
        auto* c = reinterpret_cast<Count*>(param);
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == c->process && IsWindowVisible(w)) ++c->shown;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.shown;
}

}  // namespace

struct TrayIcon::Impl {
  TrayOptions options;
  std::thread thread;
  HWND window = nullptr;
  HICON icon = nullptr;
  UINT taskbar_created = 0;
  bool added = false;
  bool balloon_pending = false;
  // The focus as the user had it when the icon came (see kFocusDelay).
  HWND focus_owner = nullptr;
  DWORD input_before = 0;
  int area_windows_before = 0;

  std::mutex mutex;
  std::condition_variable changed;
  bool window_ready = false;  // or failed: then `start_error` says why
  std::string start_error;
  std::string tooltip;  // the latest from set_tooltip
  bool program_ended = false;

  void run();
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  NOTIFYICONDATAW data(UINT flags) const;
  void add();
  void give_focus_back();
  void show_menu();
  void open_folder();
  void end_session();
};

NOTIFYICONDATAW TrayIcon::Impl::data(UINT flags) const {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof(d);
  d.hWnd = window;
  d.uID = kIconId;
  d.uFlags = flags;
  return d;
}

void TrayIcon::Impl::give_focus_back() {
  KillTimer(window, kFocusTimer);
  if (notification_area_windows() <= area_windows_before || last_input() != input_before || !IsWindow(focus_owner))
    return;
  HWND now = GetForegroundWindow();
  DWORD process = 0;
  if (now) GetWindowThreadProcessId(now, &process);
  if (now != focus_owner && process == notification_area_process()) SetForegroundWindow(focus_owner);
}

void TrayIcon::Impl::add() {
  focus_owner = GetForegroundWindow();
  input_before = last_input();
  area_windows_before = notification_area_windows();
  NOTIFYICONDATAW d = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  d.uCallbackMessage = kIconMessage;
  d.hIcon = icon;
  {
    std::lock_guard lock(mutex);
    copy_truncated(d.szTip, tooltip);
  }
  added = Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
  if (added && focus_owner) SetTimer(window, kFocusTimer, kFocusDelay, nullptr);
  // The area may come later (TaskbarCreated); the balloon waits for it.
  if (!added || !balloon_pending || !options.balloon) return;
  balloon_pending = false;
  NOTIFYICONDATAW b = data(NIF_INFO);
  copy_truncated(b.szInfoTitle, options.balloon->title);
  copy_truncated(b.szInfo, options.balloon->text);
  b.dwInfoFlags = NIIF_INFO;
  if (!Shell_NotifyIconW(NIM_MODIFY, &b)) diag("[tray] the first-start notice could not be shown");
}

void TrayIcon::Impl::show_menu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  if (options.open_window) {
    AppendMenuW(menu, MF_STRING, kOpenWindow, L"velistra を開く");
    SetMenuDefaultItem(menu, kOpenWindow, FALSE);
  }
  AppendMenuW(menu, MF_STRING, kOpenFolder, L"データフォルダーを開く");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kQuit, L"終了");
  POINT at{};
  GetCursorPos(&at);
  // Without the foreground the menu would not close when the user clicks
  // elsewhere; the empty message after it lets a second click open it again.
  SetForegroundWindow(window);
  const UINT chosen =
      UINT(TrackPopupMenuEx(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, window, nullptr));
  PostMessageW(window, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen == kOpenWindow) options.open_window();
  if (chosen == kOpenFolder) open_folder();
  if (chosen == kQuit && options.quit) options.quit(TrayOptions::Quit::Menu);
}

void TrayIcon::Impl::open_folder() {
  // The path is UTF-16 on Windows already; no code page is involved.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", options.data_folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    diag(fmt::format("[tray] the data folder {} could not be opened ({})", os::path_to_utf8(options.data_folder),
                     error_text(DWORD(result))));
  }
}

void TrayIcon::Impl::end_session() {
  if (options.quit) options.quit(TrayOptions::Quit::SessionEnd);
  // Once this message is answered the system may end the process: the runs
  // must have released the keys and buttons they hold by then.
  std::unique_lock lock(mutex);
  changed.wait_for(lock, kSessionEndWait, [this] { return program_ended; });
}

LRESULT TrayIcon::Impl::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == taskbar_created && taskbar_created != 0) {
    add();
    return 0;
  }
  switch (message) {
    case kIconMessage:
      // The older protocol names the mouse message, the newer one WM_CONTEXTMENU.
      switch (LOWORD(lparam)) {
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU: show_menu(); break;
        default: break;
      }
      return 0;
    case WM_TIMER:
      if (wparam == kFocusTimer) give_focus_back();
      return 0;
    case kTooltipChanged: {
      NOTIFYICONDATAW d = data(NIF_TIP);
      {
        std::lock_guard lock(mutex);
        copy_truncated(d.szTip, tooltip);
      }
      if (added) Shell_NotifyIconW(NIM_MODIFY, &d);
      return 0;
    }
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wparam) end_session();
      return 0;
    case kClose: DestroyWindow(window); return 0;
    case WM_CLOSE: return 0;  // only the destructor removes the icon
    case WM_DESTROY: {
      if (added) {
        NOTIFYICONDATAW d = data(0);
        Shell_NotifyIconW(NIM_DELETE, &d);
        added = false;
      }
      PostQuitMessage(0);
      return 0;
    }
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

namespace {
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* impl = static_cast<TrayIcon::Impl*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    impl->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
  }
  auto* impl = reinterpret_cast<TrayIcon::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!impl) return DefWindowProcW(window, message, wparam, lparam);
  return impl->handle(message, wparam, lparam);
}
}  // namespace

void TrayIcon::Impl::run() {
  // ShellExecuteW may hand the folder to a shell extension, which wants COM.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const HINSTANCE module = GetModuleHandleW(nullptr);
  auto ready = [this](std::string error) {
    std::lock_guard lock(mutex);
    window_ready = true;
    start_error = std::move(error);
    changed.notify_all();
  };

  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = window_proc;
  cls.hInstance = module;
  cls.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    ready("the icon's window class could not be registered: " + error_text(GetLastError()));
    if (SUCCEEDED(com)) CoUninitialize();
    return;
  }
  // A top-level window that is never shown: a message-only one would not hear
  // the session's end, which is broadcast.
  if (!CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"velistra", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module,
                       this)) {
    ready("the icon's window could not be made: " + error_text(GetLastError()));
    if (SUCCEEDED(com)) CoUninitialize();
    return;
  }
  taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (!icon) icon = LoadIconW(nullptr, IDI_APPLICATION);
  balloon_pending = options.balloon.has_value();
  add();
  ready({});

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (icon) DestroyIcon(icon);
  if (SUCCEEDED(com)) CoUninitialize();
}

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<TrayIcon>> TrayIcon::open(TrayOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->tooltip = options.tooltip;
  impl->options = std::move(options);
  Impl* raw = impl.get();
  raw->thread = std::thread([raw] { raw->run(); });
  std::string error;
  {
    std::unique_lock lock(raw->mutex);
    raw->changed.wait(lock, [raw] { return raw->window_ready; });
    error = raw->start_error;
  }
  if (!error.empty()) {
    raw->thread.join();
    return fail(error);
  }
  return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(impl)));
}

TrayIcon::~TrayIcon() {
  program_ended();
  PostMessageW(impl_->window, kClose, 0, 0);
  impl_->thread.join();
}

void TrayIcon::set_tooltip(std::string text) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->tooltip = std::move(text);
  }
  PostMessageW(impl_->window, kTooltipChanged, 0, 0);
}

void TrayIcon::program_ended() {
  std::lock_guard lock(impl_->mutex);
  impl_->program_ended = true;
  impl_->changed.notify_all();
}

}  // namespace velistra::shell::tray
