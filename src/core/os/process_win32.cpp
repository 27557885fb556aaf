/*
 * Starts programs and hands web addresses and folders to the desktop shell. The openers check
 * their target first, then share one call that turns the shell's answer into a Status. Programs
 * bypass the shell and are started directly with a command line built from their arguments.
 */
#include <windows.h>

#include <shellapi.h>

#include "core/os/path.h"
#include "core/os/process.h"
#include "core/os/win32.h"

namespace velistra::os {

namespace {

// ShellExecuteW answers a number above 32 for success.
Status shell_open(const std::wstring& target) {
  const auto rc =
      reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc > 32) return {};
  // The shell's code for a missing association is not the Win32 error of the same number, so it is
  // translated before its text is looked up.
  return fail(win32_error_text(rc == SE_ERR_NOASSOC ? ERROR_NO_ASSOCIATION : static_cast<DWORD>(rc)));
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // The scheme alone, 8 characters, is refused: something must follow it.
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  for (const unsigned char ch : url)
    if (ch <= 0x20 || ch == 0x7f) return false;
  return true;
}

}  // namespace

Status start_process(const std::vector<std::string>& args) {
  if (args.empty()) return fail("no program to start");
  const std::wstring program = path_from_utf8(args[0]).wstring();
  // CreateProcessW may write into the command line, so it needs a buffer of its own that is not
  // const.
  std::wstring line = widen(command_line_of(args));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                        nullptr, &startup, &info))
    return fail(last_os_error_text());
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return {};
}

Status open_url(std::string_view url) {
  if (!is_https_url(url)) return fail("only https URLs can be opened: " + std::string(url));
  return shell_open(widen(url));
}

Status open_loopback_url(std::string_view url) {
  if (!url.starts_with("http://127.0.0.1:")) return fail("not an address of this program's own");
  return shell_open(widen(url));
}

Status open_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  // The error code overload does not throw; a file, or a folder that cannot be examined, is
  // refused here.
  if (!std::filesystem::is_directory(dir, ec)) return fail(win32_error_text(ERROR_PATH_NOT_FOUND));
  return shell_open(dir.wstring());
}

}  // namespace velistra::os
