#include <windows.h>

#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/os/path.h"
#include "core/os/process.h"
#include "core/os/win32.h"
#include "shell/browser/browser_host.h"

namespace velistra::shell::browser {

namespace {

// The browsers that show one page as a window of their own, in the order
// they are tried. Their installers register them under App Paths.
constexpr const wchar_t* kAppBrowsers[] = {L"msedge.exe", L"chrome.exe"};
// How long a window may take to appear after its browser starts.
constexpr auto kShowWait = std::chrono::seconds(20);

std::optional<std::filesystem::path> registered_app_path(HKEY root, const wchar_t* exe) {
  const std::wstring key = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
  DWORD size = 0;
  // A REG_EXPAND_SZ (%ProgramFiles%...) is expanded and read as REG_SZ.
  constexpr DWORD kFlags = RRF_RT_REG_SZ;
  if (::RegGetValueW(root, key.c_str(), nullptr, kFlags, nullptr, nullptr, &size) != ERROR_SUCCESS || size < 2)
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(root, key.c_str(), nullptr, kFlags, nullptr, value.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  value.resize(wcsnlen(value.c_str(), value.size()));
  // A value written with quotes around the path.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
  std::error_code ec;
  if (value.empty() || !std::filesystem::is_regular_file(value, ec)) return std::nullopt;
  return std::filesystem::path(value);
}

// The user's own registration first, as the shell itself looks.
std::optional<std::filesystem::path> find_app_browser() {
  for (const wchar_t* exe : kAppBrowsers)
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
      if (auto found = registered_app_path(root, exe)) return found;
  return std::nullopt;
}

// A profile of ours alone, so that the app window is not one of the user's
// own browser windows and its cookie is in no other profile. Local, not
// roaming: a browser profile is large and of this machine.
std::filesystem::path browser_profile() {
  if (auto local = os::known_folder(FOLDERID_LocalAppData)) return *local / L"velistra" / L"browser";
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec) / L"velistra-browser";
}

// The shown top-level windows whose title is `title`, or `title` followed
// by the " - " and the browser's name that some browsers add; in z-order,
// the front one first.
std::vector<HWND> windows_titled(std::string_view title) {
  struct Search {
    std::wstring title;
    std::vector<HWND> found;
  } search{os::widen(title), {}};
  if (search.title.empty()) return {};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (!::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER)) return TRUE;
        const int length = ::GetWindowTextLengthW(window);
        if (length < int(s->title.size())) return TRUE;
        std::wstring text(std::size_t(length) + 1, L'\0');
        text.resize(std::size_t(::GetWindowTextW(window, text.data(), length + 1)));
        const std::wstring_view t(text);
        if (t == s->title || (t.starts_with(s->title) && t.substr(s->title.size()).starts_with(L" - ")))
          s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool contains(const std::vector<HWND>& windows, HWND window) {
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

Status no_window(std::string_view title) { return fail(fmt::format("no window titled \"{}\" is open", title)); }

Status pin(HWND window, bool on_top) {
  if (!::SetWindowPos(window, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
    return fail(last_os_error_text());
  return {};
}

// A window of a fixed size (the mini player) as its page asks: no frame, no
// sizing border, the inner size given in logical pixels, where it is. The
// browser draws what it draws inside; the page holds its inner size itself.
void fix_frame(HWND window, int width, int height) {
  LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
  style &= ~LONG_PTR(WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_SYSMENU);
  style |= WS_POPUP;
  ::SetWindowLongPtrW(window, GWL_STYLE, style);
  const UINT dpi = ::GetDpiForWindow(window);
  RECT outer{0, 0, MulDiv(width, int(dpi ? dpi : 96), 96), MulDiv(height, int(dpi ? dpi : 96), 96)};
  ::AdjustWindowRectEx(&outer, DWORD(style), FALSE, DWORD(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
  ::SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// "name\0*.a;*.b\0\0", as the common dialogs read a filter.
std::wstring filter_text(const FileFilter& filter) {
  std::wstring patterns;
  for (const auto& ext : filter.extensions) {
    if (!patterns.empty()) patterns += L';';
    patterns += L"*." + os::widen(ext);
  }
  if (patterns.empty()) patterns = L"*.*";
  std::wstring text = os::widen(filter.name.empty() ? std::string("*") : filter.name);
  text += L'\0';
  text += patterns;
  text += L'\0';
  text += L'\0';
  return text;
}

// Runs a common dialog on a thread of its own: the caller's may have COM set
// up otherwise, and the dialog's folder view wants a single-threaded
// apartment. `owner`, the app window, is disabled while the dialog is up and
// keeps it off the taskbar; `folder` is where it opens.
std::optional<std::filesystem::path> run_dialog(const FileFilter& filter, std::string_view default_name, bool save,
                                                HWND owner, const std::filesystem::path& folder) {
  std::optional<std::filesystem::path> chosen;
  std::thread([&] {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring filters = filter_text(filter);
    const std::wstring extension = filter.extensions.empty() ? std::wstring() : os::widen(filter.extensions.front());
    // Long paths: the dialog says so (FNERR_BUFFERTOOSMALL) rather than cut one.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring name = os::widen(default_name);
    wcsncpy(file.data(), name.c_str(), file.size() - 1);

    const std::wstring initial = folder.wstring();
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    ofn.Flags |= save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
    const BOOL ok = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
    if (ok && file[0]) chosen = std::filesystem::path(file.data());
    if (SUCCEEDED(com)) ::CoUninitialize();
  }).join();
  return chosen;
}

// Message boxes are dialogs, of class "#32770"; closed, a question is
// answered Cancel.
BOOL CALLBACK close_box(HWND window, LPARAM) {
  wchar_t name[16];
  if (::GetClassNameW(window, name, 16) && std::wstring_view(name) == L"#32770") ::PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

class Win32BrowserHost final : public BrowserHost {
 public:
  ~Win32BrowserHost() override {
    std::vector<std::thread> waiters;
    std::list<Question> questions;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      waiters.swap(waiters_);
      questions.swap(questions_);
    }
    // A box may still be on its way up when the first close goes out: ask
    // again until every one has gone.
    for (int i = 0; i < 500; ++i) {
      std::vector<DWORD> asking;
      {
        std::lock_guard lock(mutex_);
        asking.assign(asking_.begin(), asking_.end());
      }
      if (asking.empty()) break;
      for (DWORD id : asking) ::EnumThreadWindows(id, close_box, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& t : waiters) t.join();
    for (auto& q : questions) q.thread.join();
  }

  Status open_app_window(const AppWindowRequest& request) override {
    const auto browser = find_app_browser();
    if (!browser) return os::open_loopback_url(request.url);
    const std::filesystem::path profile = browser_profile();
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    // The windows of that title already there are not the new one: the
    // main window and the mini player show the same title.
    const std::vector<HWND> before = windows_titled(request.title);
    // The URL is a secret until the page has used it: it goes to the browser
    // and nowhere else, not even into an error text.
    auto started = os::start_process({os::path_to_utf8(*browser), "--app=" + request.url,
                                      fmt::format("--window-size={},{}", request.width, request.height),
                                      "--user-data-dir=" + os::path_to_utf8(profile), "--no-first-run",
                                      "--no-default-browser-check"});
    if (!started)
      return fail(fmt::format("{} could not be started: {}", os::path_to_utf8(*browser), started.error().message));
    learn_when_shown(request, before);
    return {};
  }

  Status raise_window(std::string_view label, std::string_view title) override {
    HWND window = window_of(label, title);
    if (!window) return no_window(title);
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    // The system grants the foreground to a program the user just used (a
    // click on the icon's menu, a key the page sent us for); otherwise the
    // taskbar button flashes, which is the system's answer.
    if (!::SetForegroundWindow(window)) return fail(fmt::format("the window \"{}\" could not be raised", title));
    return {};
  }

  Status set_always_on_top(std::string_view label, std::string_view title, bool on_top) override {
    HWND window = window_of(label, title);
    if (!window) return no_window(title);
    return pin(window, on_top);
  }

  // The browser's window is another process's: the system's move loop is
  // started in its thread, following the button the user holds.
  Status start_dragging(std::string_view label, std::string_view title) override {
    HWND window = window_of(label, title);
    if (!window) return no_window(title);
    if (!::PostMessageW(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0)) return fail(last_os_error_text());
    return {};
  }

  state::KeyWindow key_window(const std::vector<AppWindowName>& windows) override {
    HWND front = ::GetForegroundWindow();
    // Wine gives the desktop while a window it does not own has the
    // keyboard: that says nothing of where it is.
    if (!front || front == ::GetDesktopWindow() || front == ::GetShellWindow()) return {};
    state::KeyWindow out{true, {}};
    for (const auto& w : windows)
      if (window_of(w.label, w.title) == front) out.label = w.label;
    return out;
  }

  Status open_external(std::string_view url) override { return os::open_url(url); }

  std::optional<std::filesystem::path> save_file_dialog(const FileFilter& filter,
                                                        std::string_view default_name) override {
    return dialog(filter, default_name, true);
  }

  std::optional<std::filesystem::path> open_file_dialog(const FileFilter& filter) override {
    return dialog(filter, {}, false);
  }

  void ask(std::string_view label, std::string_view title, std::string_view question,
           std::function<void(std::optional<bool>)> answer) override {
    // Owned by the window, so that it stays over it and the window waits.
    HWND owner = window_of(label, title);
    std::lock_guard lock(mutex_);
    std::erase_if(questions_, [](Question& q) {
      if (!q.done->load()) return false;
      q.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    questions_.push_back({done, std::thread([this, owner, done, caption = os::widen(title),
                                             text = os::widen(question), answer = std::move(answer)] {
                            const DWORD me = ::GetCurrentThreadId();
                            bool go = false;
                            {
                              std::lock_guard l(mutex_);
                              go = !stopping_;
                              if (go) asking_.insert(me);
                            }
                            int chosen = IDCANCEL;
                            if (go)
                              chosen = ::MessageBoxW(owner, text.c_str(), caption.c_str(),
                                                     MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND);
                            {
                              std::lock_guard l(mutex_);
                              asking_.erase(me);
                            }
                            answer(chosen == 0 ? std::nullopt : std::optional<bool>(chosen == IDOK));
                            done->store(true);
                          })});
  }

 private:
  // Owned by the main window when it is known; in the folder used last, or
  // the user's Documents.
  std::optional<std::filesystem::path> dialog(const FileFilter& filter, std::string_view default_name, bool save) {
    HWND owner = nullptr;
    std::filesystem::path folder;
    {
      std::lock_guard lock(mutex_);
      if (auto main = shown_.find("main"); main != shown_.end() && ::IsWindow(main->second)) owner = main->second;
      folder = last_folder_;
    }
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
      folder = os::known_folder(FOLDERID_Documents).value_or(std::filesystem::path());
    auto chosen = run_dialog(filter, default_name, save, owner, folder);
    if (chosen) {
      std::lock_guard lock(mutex_);
      last_folder_ = chosen->parent_path();
    }
    return chosen;
  }

  // The window of `label`: the one learnt when it was shown, while it is
  // still there with that title; else the front one of that title that no
  // other label has.
  HWND window_of(std::string_view label, std::string_view title) {
    const std::vector<HWND> titled = windows_titled(title);
    std::lock_guard lock(mutex_);
    if (auto known = shown_.find(label); known != shown_.end() && contains(titled, known->second)) return known->second;
    for (HWND window : titled)
      if (!taken(window, label)) return window;
    return nullptr;
  }

  // Whether `window` is another label's; under mutex_.
  bool taken(HWND window, std::string_view label) const {
    return std::any_of(shown_.begin(), shown_.end(),
                       [&](const auto& entry) { return entry.first != label && entry.second == window; });
  }

  // The window has the page's title only once the page has loaded: the
  // first new window of that title is the label's, and is pinned when asked.
  void learn_when_shown(const AppWindowRequest& request, std::vector<HWND> before) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    shown_.erase(request.label);
    waiters_.emplace_back([this, label = request.label, title = request.title, on_top = request.always_on_top,
                           fixed = !request.resizable, width = request.width, height = request.height,
                           before = std::move(before)] {
      const auto until = std::chrono::steady_clock::now() + kShowWait;
      while (std::chrono::steady_clock::now() < until) {
        {
          std::lock_guard l(mutex_);
          if (stopping_) return;
        }
        for (HWND window : windows_titled(title)) {
          if (contains(before, window)) continue;
          {
            std::lock_guard l(mutex_);
            if (taken(window, label)) continue;
            shown_[label] = window;
          }
          if (fixed) fix_frame(window, width, height);
          if (on_top) (void)pin(window, true);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }

  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::thread> waiters_;
  std::map<std::string, HWND, std::less<>> shown_;  // label -> its browser window, once seen
  struct Question {
    std::shared_ptr<std::atomic<bool>> done;
    std::thread thread;
  };
  std::list<Question> questions_;  // the page's questions, each box on a thread of its own
  std::set<DWORD> asking_;         // the threads whose box is up or on its way
  std::filesystem::path last_folder_;                // of the last file a dialog gave
};

}  // namespace

std::unique_ptr<BrowserHost> make_platform_browser_host() { return std::make_unique<Win32BrowserHost>(); }

}  // namespace velistra::shell::browser
