#include "platform/win32/win32_common.h"

#include <vector>

#include "core/utf8.h"

namespace velistra::platform::win32 {

std::wstring widen(std::string_view utf8) {
  const std::vector<std::uint16_t> units = utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) {
  return utf16_to_utf8(std::vector<std::uint16_t>(utf16.begin(), utf16.end()));
}

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(widen(utf8)); }

std::string path_to_utf8(const std::filesystem::path& path) { return narrow(path.native()); }

std::string win_error_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : L"Unknown error";
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return narrow(message) + " (os error " + std::to_string(code) + ")";
}

std::string last_error_text() { return win_error_text(GetLastError()); }

std::string window_title(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring buffer(std::size_t(length) + 1, L'\0');
  const int n = GetWindowTextW(window, buffer.data(), length + 1);
  buffer.resize(n > 0 ? std::size_t(n) : 0);
  return narrow(buffer);
}

}  // namespace velistra::platform::win32
