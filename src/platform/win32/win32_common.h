#pragma once
// Helpers shared by the Win32 backend's parts. Every call into the system
// uses the wide (UTF-16) functions; texts and paths cross the boundary here,
// as UTF-8 on our side. Include this before any other Windows header.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/os/path.h"
#include "core/os/win32.h"

namespace velistra::platform::win32 {

// Our own synthesised input carries this in dwExtraInfo, so that the hook can
// tell it from other programs' injected input.
inline constexpr ULONG_PTR kInputSignature = 0x56454C4953545241ull;  // "VELISTRA"

// UTF-16 texts and paths from UTF-8, as the core gives them.
using os::narrow;
using os::path_from_utf8;
using os::path_to_utf8;
using os::widen;

// The system's text for an error code followed by " (os error N)".
std::string win_error_text(DWORD code);
// The same for GetLastError().
std::string last_error_text();

// A window's title as UTF-8 (empty when it has none or is gone).
std::string window_title(HWND window);

}  // namespace velistra::platform::win32
