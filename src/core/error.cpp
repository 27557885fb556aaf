/*
 * Turns system error codes into text with the number appended. The code must be fetched right
 * after the failed call, since later calls may overwrite it.
 */
#include "core/error.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velistra {

std::string os_error_text(int code) {
  char buf[256];
#ifdef _WIN32
  const char* text = strerror_s(buf, sizeof buf, code) == 0 ? buf : "Unknown error";
#else
  const char* text = strerror_r(code, buf, sizeof buf);  // GNU variant returns the text
#endif
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& ec) {
#ifdef _WIN32
  // Here the value is a Windows error code, which the errno table would describe wrongly; other
  // categories fall through to errno text.
  if (ec.category() == std::system_category()) return win32_error_text(static_cast<unsigned long>(ec.value()));
#endif
  return os_error_text(ec.value());
}

std::string last_os_error_text() {
#ifdef _WIN32
  return win32_error_text(::GetLastError());
#else
  return os_error_text(errno);
#endif
}

#ifdef _WIN32
std::string win32_error_text(unsigned long code) {
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buf, hence the
  // cast. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are supplied.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf) {
    // The first call measures and the second fills; n excludes the terminator, so none ends up in
    // the string.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), text.data(), bytes, nullptr, nullptr);
  }
  if (buf) ::LocalFree(buf);
  // The system's texts end with a full stop and a line break.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "システムのエラー";  // a code the system has no text for
  return text + " (os error " + std::to_string(code) + ")";
}
#endif

}  // namespace velistra
