/*
 * Lists the desktop's top-level windows, reads the foreground one and acts on a window chosen by
 * id. An id is the window handle itself as a number: list hands it out and handle turns it back,
 * with no table in between. The methods that take an id first ask existing, since a window may
 * have closed after it was listed. Nothing is kept between calls.
 */
#include "platform/win32/desktop_windows.h"

#include "platform/win32/win32_common.h"

#include <dwmapi.h>

namespace velistra::platform::win32 {

namespace {

HWND handle(WindowId id) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id.value)); }

BOOL CALLBACK collect(HWND window, LPARAM out) {
  reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
  // TRUE keeps the enumeration going; FALSE would end the list at this window.
  return TRUE;
}

Status existing(HWND window) {
  if (!IsWindow(window)) return fail("ウィンドウが見つかりません");
  return {};
}

}  // namespace

std::vector<WindowInfo> Win32Windows::list() {
  std::vector<HWND> handles;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&handles));
  std::vector<WindowInfo> out;
  out.reserve(handles.size());
  for (HWND w : handles)
    out.push_back({WindowId{reinterpret_cast<std::uintptr_t>(w)}, window_title(w), IsWindowVisible(w) != FALSE});
  return out;
}

std::optional<std::string> Win32Windows::foreground_title() {
  HWND w = GetForegroundWindow();
  // There may be no foreground window for a moment, while activation passes from one window to
  // another.
  if (!w) return std::nullopt;
  return window_title(w);
}

std::optional<PointI> Win32Windows::foreground_origin() {
  HWND w = GetForegroundWindow();
  if (!w) return std::nullopt;
  RECT r{};
  // The window rectangle can include invisible resize borders: its left may be 93 where the drawn
  // frame starts at 100.
  if (SUCCEEDED(DwmGetWindowAttribute(w, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r))) return PointI{r.left, r.top};
  if (GetWindowRect(w, &r)) return PointI{r.left, r.top};
  return std::nullopt;
}

Status Win32Windows::show(WindowId id, ShowCommand command) {
  HWND w = handle(id);
  if (auto r = existing(w); !r) return r;
  // ShowWindow returns whether the window was visible before, not whether the command worked, so
  // its result is not used.
  switch (command) {
    case ShowCommand::Restore: ShowWindow(w, SW_RESTORE); break;
    case ShowCommand::Minimize: ShowWindow(w, SW_MINIMIZE); break;
    case ShowCommand::Maximize: ShowWindow(w, SW_SHOWMAXIMIZED); break;
  }
  return {};
}

Status Win32Windows::bring_to_front(WindowId id) {
  HWND w = handle(id);
  if (auto r = existing(w); !r) return r;
  // Raised explicitly: without a window manager Wine activates a window
  // but leaves it where it stands in the order.
  SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The system may refuse a program that is not in front itself.
  if (!SetForegroundWindow(w)) return fail("ウィンドウを前面に出せませんでした");
  return {};
}

Status Win32Windows::request_close(WindowId id) {
  HWND w = handle(id);
  if (auto r = existing(w); !r) return r;
  // Posted, not sent: success means the request is queued. The window may still ask its user, or
  // stay open.
  if (!PostMessageW(w, WM_CLOSE, 0, 0)) return fail("閉じる要求を送れません: " + last_error_text());
  return {};
}

}  // namespace velistra::platform::win32
