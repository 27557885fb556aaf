/*
 * Turns system error codes and window titles into UTF-8 text.
 */
#include "platform/win32/win32_common.h"

namespace velistra::platform::win32 {

std::string win_error_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The buffer was allocated by FormatMessageW, so it is copied here and released with LocalFree.
  std::wstring message = n && text ? std::wstring(text, n) : L"システムのエラー";  // a code the system has no text for
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return narrow(message) + " (os error " + std::to_string(code) + ")";
}

// Call this straight after the failing function, as another system call may replace the thread's
// last error.
std::string last_error_text() { return win_error_text(GetLastError()); }

std::string window_title(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring buffer(std::size_t(length) + 1, L'\0');
  const int n = GetWindowTextW(window, buffer.data(), length + 1);
  // The title may have changed since its length was asked; the count actually copied decides,
  // without the terminator.
  buffer.resize(n > 0 ? std::size_t(n) : 0);
  return narrow(buffer);
}

}  // namespace velistra::platform::win32
