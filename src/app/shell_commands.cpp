/*
 * Answers four small commands of the shell and works out what they report. register_shell_commands
 * picks the token source and program finder, then hands copies to the handlers it adds to the
 * registry. A setup check runs the finder once per helper program, fills a PlatformSetupStatus and
 * turns it into JSON. The default finder walks PATH on the disk at each call and caches nothing,
 * so a helper installed while the program runs is found by the next check.
 */
#include "app/shell_commands.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/os/path.h"
#include "mcp/token.h"
#include "platform/platform.h"
#include "storage/data_folder.h"

namespace velistra::app {

nlohmann::ordered_json platform_setup_to_json(const PlatformSetupStatus& s) {
  // The ordered type keeps the keys in the order they are assigned here; the plain json type would
  // sort them by name.
  nlohmann::ordered_json j;
  j["os"] = s.os;
  j["xdotool"] = s.xdotool;
  j["wmctrl"] = s.wmctrl;
  j["notify_send"] = s.notify_send;
  j["zenity_or_kdialog"] = s.zenity_or_kdialog;
  j["accessibility_granted"] = s.accessibility_granted;
  j["needs_setup"] = s.needs_setup;
  return j;
}

bool program_on_path(std::string_view program) {
#ifdef _WIN32
  constexpr char kSeparator = ';';
  if (program.find('\\') != std::string_view::npos) return false;
#else
  constexpr char kSeparator = ':';
#endif
  // Only a bare name is looked up. With an absolute name, the path join below would drop the PATH
  // entry and test that file instead.
  if (program.empty() || program.find('/') != std::string_view::npos) return false;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view dirs(path);
  while (!dirs.empty()) {
    auto colon = dirs.find(kSeparator);
    // Without a separator left, colon is npos and substr takes the whole rest, so the last entry
    // is tested too. "/usr/bin::/bin" gives "/usr/bin", then an empty entry that is skipped, then
    // "/bin".
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    if (dir.empty()) continue;  // an empty entry would mean the working folder; skip it
    std::error_code ec;
#ifdef _WIN32
    std::filesystem::path candidate = os::path_from_utf8(dir) / os::path_from_utf8(std::string(program) + ".exe");
    if (std::filesystem::is_regular_file(candidate, ec)) return true;
#else
    std::filesystem::path candidate = std::filesystem::path(dir) / program;
    // The error_code overload makes a missing or unreadable folder count as not found instead of
    // throwing. The regular-file test is needed because a folder can pass X_OK as well.
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return true;
#endif
  }
  return false;
}

PlatformSetupStatus check_platform_setup(const ProgramFinder& find_program) {
  PlatformSetupStatus s;
#ifdef _WIN32
  // The Windows backend needs none of the helper programs: each counts as present.
  (void)find_program;
  s.os = "windows";
  s.xdotool = s.wmctrl = s.notify_send = s.zenity_or_kdialog = true;
  s.accessibility_granted = true;
  s.needs_setup = false;
  return s;
#endif
  s.os = "linux";
  s.xdotool = find_program("xdotool");
  s.wmctrl = find_program("wmctrl");
  s.notify_send = find_program("notify-send");
  s.zenity_or_kdialog = find_program("zenity");
  s.accessibility_granted = true;
  s.needs_setup = !s.zenity_or_kdialog;
  return s;
}

Status register_shell_commands(commands::CommandRegistry& registry, ShellCommandDeps deps) {
  auto token = deps.mcp_token
                   ? std::move(deps.mcp_token)
                   : std::function<std::string(const commands::CommandCall&)>([](const commands::CommandCall& call) {
                       return mcp::mcp_token(call.storage().mcp_token_path());
                     });
  auto finder = deps.find_program ? std::move(deps.find_program) : ProgramFinder(program_on_path);

  // The first add that fails ends the registration with its error; commands added before it are
  // not taken back here.
  if (auto s = registry.add(commands::CommandId::get_mcp_token,
                            [token](commands::CommandCall& call) -> commands::CommandResult {
                              return commands::reply_json(token(call));
                            });
      !s)
    return s;
  if (auto s = registry.add(commands::CommandId::check_platform_setup,
                            [finder](commands::CommandCall&) -> commands::CommandResult {
                              return commands::reply_json(platform_setup_to_json(check_platform_setup(finder)));
                            });
      !s)
    return s;
  if (auto s = registry.add(commands::CommandId::get_cursor_pos,
                            [](commands::CommandCall& call) -> commands::CommandResult {
                              auto pos = call.platform().cursor.position();
                              // An unreadable position is an error reply, so the caller can't
                              // mistake it for the point 0, 0.
                              if (!pos) return fail(std::string(platform::kCursorUnreadable));
                              nlohmann::ordered_json j;
                              j["x"] = pos->x;
                              j["y"] = pos->y;
                              return commands::reply_json(j);
                            });
      !s)
    return s;
  // Does nothing and replies null, so a call to it still succeeds.
  return registry.add(commands::CommandId::open_accessibility_settings,
                      [](commands::CommandCall&) -> commands::CommandResult { return commands::reply_null(); });
}

}  // namespace velistra::app
