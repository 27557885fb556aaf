#include "app/shell_commands.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mcp/token.h"
#include "platform/platform.h"
#include "storage/data_folder.h"

namespace velistra::app {

nlohmann::ordered_json platform_setup_to_json(const PlatformSetupStatus& s) {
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
  if (program.empty() || program.find('/') != std::string_view::npos) return false;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view dirs(path);
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    if (dir.empty()) continue;  // an empty entry would mean the working folder; skip it
    std::filesystem::path candidate = std::filesystem::path(dir) / program;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

PlatformSetupStatus check_platform_setup(const ProgramFinder& find_program) {
  PlatformSetupStatus s;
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
                              if (!pos) return fail(std::string(platform::kCursorUnreadable));
                              nlohmann::ordered_json j;
                              j["x"] = pos->x;
                              j["y"] = pos->y;
                              return commands::reply_json(j);
                            });
      !s)
    return s;
  return registry.add(commands::CommandId::open_accessibility_settings,
                      [](commands::CommandCall&) -> commands::CommandResult { return commands::reply_null(); });
}

}  // namespace velistra::app
