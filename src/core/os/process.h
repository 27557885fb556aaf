#pragma once
// Starting programs and handing things to the desktop.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velistra::os {

// The one command line that Windows programs split back into `args` (the C
// runtime's rules: quotes around an argument with a space, a tab or a quote
// or an empty one; backslashes doubled only before a quote).
std::string command_line_of(const std::vector<std::string>& args);

#ifdef _WIN32
// Starts `args[0]` (a full path) with `args`, detached: nobody waits for it.
Status start_process(const std::vector<std::string>& args);

// Opens an https address in the user's browser (ShellExecuteW "open" with the
// address as its one argument); any other address is refused with
// "only https URLs can be opened: <url>".
Status open_url(std::string_view url);

// Opens one of our own pages (http://127.0.0.1:...) in the user's browser.
// Its address may hold a secret: no error text repeats it.
Status open_loopback_url(std::string_view url);

// Opens a folder in the file manager.
Status open_folder(const std::filesystem::path& dir);
#endif

}  // namespace velistra::os
