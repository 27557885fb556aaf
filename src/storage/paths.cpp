/*
 * Builds the paths of the program's data files from two environment variables. data_dir picks the
 * base folder and appends the program's own, in_data_dir hangs a fixed name under that, and the
 * public helpers pass on the path or the error. Nothing is cached, so a change of the environment
 * shows in the next call.
 */
#include "storage/paths.h"

#include <cstdlib>
#include <string>

namespace velistra::storage {

namespace {

std::optional<std::filesystem::path> config_home() {
  // Only absolute values count, as the base-directory rules ask.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty value fails this test too. With XDG_CONFIG_HOME "cfg" and HOME "/home/u" the result
  // is "/home/u/.config".
  if (xdg && *xdg == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

Result<std::filesystem::path> in_data_dir(const char* name) {
  auto dir = data_dir();
  if (!dir) return dir;
  return *dir / name;
}

}  // namespace

Result<std::filesystem::path> data_dir() {
  auto base = config_home();
  if (!base) return fail(std::string(kNoDataDirText));
  return *base / "velistra";
}

Result<std::filesystem::path> macros_dir() { return in_data_dir("macros"); }
Result<std::filesystem::path> scripts_dir() { return in_data_dir("scripts"); }
Result<std::filesystem::path> settings_path() { return in_data_dir("settings.json"); }
Result<std::filesystem::path> schedules_path() { return in_data_dir("schedules.json"); }
Result<std::filesystem::path> execution_log_path() { return in_data_dir("execution_log.json"); }
Result<std::filesystem::path> images_dir() { return in_data_dir("images"); }

std::optional<std::filesystem::path> mcp_token_path() {
  auto p = in_data_dir("mcp-token.txt");
  if (!p) return std::nullopt;
  return *p;
}

Result<std::filesystem::path> image_path(std::string_view name) {
  // Refused in this order; a control character (a NUL would cut the path
  // short) is refused as well.
  const bool bad = name.empty() || name.find('/') != std::string_view::npos ||
                   name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos ||
                   name.find("..") != std::string_view::npos;
  bool control = false;
  for (const char c : name) {
    // Without the cast, a signed char would make the bytes of UTF-8 text negative, thus below
    // 0x20, and Japanese names would be refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) control = true;
  }
  if (bad || control) {
    return fail("無効な画像名: '" + std::string(name) + "' （パス区切り文字や '..' は使用できません）");
  }
  // Looked up after the check, so a bad name is reported as such even without a data folder.
  auto dir = images_dir();
  if (!dir) return dir;
  return *dir / (std::string(name) + ".png");
}

}  // namespace velistra::storage
