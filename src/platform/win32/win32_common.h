#pragma once
// Helpers shared by the Win32 backend's parts. Every call into the system
// uses the wide (UTF-16) functions; texts and paths cross the boundary here,
// as UTF-8 on our side. Include this before any other Windows header.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velistra::platform::win32 {

// Our own synthesised input carries this in dwExtraInfo, so that the hook can
// tell it from other programs' injected input.
inline constexpr ULONG_PTR kInputSignature = 0x56454C4953545241ull;  // "VELISTRA"

// Invalid UTF-8 becomes U+FFFD; unpaired surrogates the same way back.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Paths built from UTF-8 text. A std::filesystem::path made from a char
// string reads it in the ANSI code page on Windows, which garbles every
// character outside it.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// The system's text for an error code followed by " (os error N)".
std::string win_error_text(DWORD code);
// The same for GetLastError().
std::string last_error_text();

// A window's title as UTF-8 (empty when it has none or is gone).
std::string window_title(HWND window);

}  // namespace velistra::platform::win32
