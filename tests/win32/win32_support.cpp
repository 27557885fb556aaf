/*
 * Gives the tests a real window on a thread of its own and a way to run Unix commands from inside
 * Wine. The window's thread stores its handles before it sets `ready_`, and the constructor waits
 * for that flag, so the test thread can then use them. Focusing and destroying must happen on the
 * thread that owns the window, so they are sent there as private messages. Commands report back
 * through files under VELISTRA_TEST_DIR, polled until a status appears.
 */
#include "win32_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velistra::platform::win32::testing {

using namespace std::chrono_literals;

namespace {
constexpr UINT kFocusEdit = WM_APP + 1;
constexpr UINT kDestroy = WM_APP + 2;
constexpr int kEditHeight = 30;
}  // namespace

TestWindow::TestWindow(const std::wstring& title, int x, int y, int width, int height, COLORREF background) {
  // Captured by value: the thread may still need the title after the caller's string is gone.
  thread_ = std::thread([=, this] { run(title, x, y, width, height, background); });
  EXPECT_TRUE(eventually([&] { return ready_.load(); })) << "the test window did not open";
}

TestWindow::~TestWindow() {
  // A window that opened after the constructor gave up would never be told
  // to go, and the join would hang: wait until the thread has its window.
  while (!ready_) std::this_thread::sleep_for(10ms);
  if (window_) PostMessageW(window_, kDestroy, 0, 0);
  thread_.join();
  // Only after the join, since the window's thread fills the background with this brush.
  if (brush_) DeleteObject(brush_);
}

void TestWindow::run(std::wstring title, int x, int y, int width, int height, COLORREF background) {
  brush_ = CreateSolidBrush(background);
  static const wchar_t* kClass = L"VelistraTestWindow";
  WNDCLASSW cls{};
  cls.lpfnWndProc = proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kClass;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&cls);  // a second window finds the class registered
  window_ = CreateWindowExW(0, kClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height, nullptr,
                            nullptr, cls.hInstance, this);
  edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 0, 0, width, kEditHeight,
                          window_, nullptr, cls.hInstance, nullptr);
  // Readiness is reported on failure too, or the destructor would wait forever; it then finds no
  // window to post to.
  if (!window_) {
    ready_ = true;
    return;
  }
  UpdateWindow(window_);
  ready_ = true;
  MSG msg;
  // WM_QUIT gives 0 and an error gives -1; either ends the loop and lets the thread be joined.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

LRESULT CALLBACK TestWindow::proc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  // `this` arrives with WM_NCCREATE. Messages sent before it find no pointer and get the default
  // handling below.
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(w, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  if (!self) return DefWindowProcW(w, message, wparam, lparam);
  switch (message) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(w, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, self->brush_);
      // Nonzero tells Windows that the background is already erased.
      return 1;
    }
    case kFocusEdit: SetFocus(self->edit_); return 0;
    case WM_CLOSE: self->close_requested_ = true; return 0;  // the test decides when it goes
    case kDestroy: DestroyWindow(w); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
  }
  return DefWindowProcW(w, message, wparam, lparam);
}

bool TestWindow::focus_edit() {
  SetForegroundWindow(window_);
  // SendMessageW returns once the other thread has handled the request; the polling then covers a
  // foreground change that settles later.
  SendMessageW(window_, kFocusEdit, 0, 0);
  return eventually([&] {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetForegroundWindow() == window_ && GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info) &&
           info.hwndFocus == edit_;
  });
}

std::string TestWindow::edit_text() const { return window_title(edit_); }

int run_unix(const std::string& command, std::string* output) {
  static std::atomic<int> counter{0};
  const char* dir = std::getenv("VELISTRA_TEST_DIR");
  if (!dir) {
    ADD_FAILURE() << "VELISTRA_TEST_DIR is not set (run_with_wine.sh sets it)";
    return -1;
  }
  // The counter gives each call its own files, cmd0, cmd1 and so on, so an earlier status is not
  // taken for this one.
  const std::string base = std::string(dir) + "/cmd" + std::to_string(counter++);
  // A Unix process started from Wine cannot be waited for: it leaves its
  // exit status in a file when it is done.
  const std::string line = "Z:\\bin\\sh -c \"" + command + " >" + base + ".out 2>&1; echo $? >" + base + ".tmp; mv " +
                           base + ".tmp " + base + ".status\"";
  // CreateProcessW may write to its command line, so it needs a mutable buffer.
  std::wstring wide = widen(line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "cannot start " << line << ": " << last_error_text();
    return -1;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  auto read = [](const std::string& unix_path) {
    std::ifstream in(std::filesystem::path(L"Z:" + widen(unix_path)), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return std::pair{bool(in), s.str()};
  };
  std::string status;
  if (!eventually([&] {
        auto [ok, text] = read(base + ".status");
        status = text;
        return ok && !text.empty();
      }))
    return -1;
  // The status appears after the command has ended, so the output is complete by now.
  if (output) *output = read(base + ".out").second;
  return std::stoi(status);
}

}  // namespace velistra::platform::win32::testing
