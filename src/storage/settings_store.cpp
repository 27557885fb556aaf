/*
 * Loads and saves the settings as one JSON file, whose path, or the error in its place, is held in
 * path_. Loading falls back to the defaults when the file is missing or damaged; saving puts a
 * damaged file aside before writing the new text.
 */
#include "storage/settings_store.h"

#include "core/diag.h"
#include "storage/atomic_write.h"

namespace velistra::storage {

Result<AppSettings> SettingsStore::load() const {
  const auto& path = path_;
  if (!path) return std::unexpected(path.error());
  auto state = file_state(*path);
  if (!state) return std::unexpected(state.error());
  if (*state == FileState::missing) return default_settings();
  auto bytes = read_file_bytes(*path, kMaxSettingsFileBytes);
  if (!bytes) return std::unexpected(bytes.error());
  // Bytes that are not UTF-8 are damage like any other.
  Result<AppSettings> settings = fail(std::string(kNotUtf8Text));
  // Parsing replaces the preset failure only for valid UTF-8, so both kinds of damage reach the
  // same fallback.
  if (is_valid_utf8(*bytes)) settings = parse_settings(*bytes);
  if (!settings) {
    diag("[settings_store] 設定ファイルの解析に失敗しました。デフォルト値で続行します: " + settings.error().message);
    return default_settings();
  }
  return settings;
}

Status SettingsStore::save(const AppSettings& settings) const {
  const auto& path = path_;
  if (!path) return std::unexpected(path.error());
  if (auto ok = create_dirs(path->parent_path()); !ok) return ok;
  // Has to come before the write, which replaces the damaged bytes.
  if (auto ok = keep_damaged_aside(*path, [](std::string_view t) { return parse_settings(t).has_value(); },
                                    kMaxSettingsFileBytes);
      !ok) {
    return ok;
  }
  return atomic_write_json(
      *path, settings_pretty_text(settings),
      {"設定一時ファイルの書き込みに失敗しました", "設定ファイルのアトミック書き込みに失敗しました", false});
}

}  // namespace velistra::storage
