#pragma once
// The data folder: "$XDG_CONFIG_HOME/velistra", or "$HOME/.config/velistra"
// when XDG_CONFIG_HOME is unset or not absolute. Each helper only builds a
// path; none checks or creates anything.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "storage/uuid.h"

namespace velistra::storage {

// "設定ディレクトリが取得できませんでした"
inline constexpr std::string_view kNoDataDirText = "設定ディレクトリが取得できませんでした";

Result<std::filesystem::path> data_dir();
Result<std::filesystem::path> macros_dir();
Result<std::filesystem::path> scripts_dir();
Result<std::filesystem::path> settings_path();
Result<std::filesystem::path> schedules_path();
Result<std::filesystem::path> execution_log_path();
Result<std::filesystem::path> images_dir();
// "images/<name>.png" after the check of the name.
Result<std::filesystem::path> image_path(std::string_view name);
// "mcp-token.txt", or nothing without a data folder.
std::optional<std::filesystem::path> mcp_token_path();

}  // namespace velistra::storage
