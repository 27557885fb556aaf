#pragma once
// Helpers of the Windows tests (run under Wine by run_with_wine.sh): the
// backend, a window of the test's own with an EDIT control on a thread of its
// own, and Unix commands (xdotool, xclip) started from inside Wine.
#include <gtest/gtest.h>

#include "platform/win32/win32_common.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/eventually.h"

namespace velistra::platform::win32::testing {

using test_support::eventually;

// A top-level window filled with `background`, an EDIT control along its
// top, run by a thread with its own message loop as a program's would be.
class TestWindow {
 public:
  TestWindow(const std::wstring& title, int x, int y, int width, int height, COLORREF background);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND window() const { return window_; }
  WindowId id() const { return WindowId{reinterpret_cast<std::uintptr_t>(window_)}; }
  // Foreground and keyboard focus on the EDIT control.
  bool focus_edit();
  std::string edit_text() const;
  bool close_requested() const { return close_requested_.load(); }

 private:
  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
  void run(std::wstring title, int x, int y, int width, int height, COLORREF background);

  HWND window_ = nullptr;
  HWND edit_ = nullptr;
  HBRUSH brush_ = nullptr;
  std::atomic<bool> ready_{false};
  std::atomic<bool> close_requested_{false};
  std::thread thread_;
};

// Runs `command` with the Unix shell and waits for it; gives its exit status
// (-1 when it did not finish in time) and, when asked, its output.
int run_unix(const std::string& command, std::string* output = nullptr);

}  // namespace velistra::platform::win32::testing
