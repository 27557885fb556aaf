#pragma once
// The data folder and its stores. The program finds the folder once at
// start-up (app::data_dir_from_environment) and hands this object down;
// tests make one on a temporary folder. Each store keeps its own path and,
// where its writes need one, its own lock, so two folders in one process
// never see each other's files.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "storage/change_notices.h"
#include "storage/execution_log.h"
#include "storage/image_store.h"
#include "storage/macro_store.h"
#include "storage/schedule_store.h"
#include "storage/script_store.h"
#include "storage/settings_store.h"

namespace velistra::storage {

// "設定ディレクトリが取得できませんでした": the failure of every store
// when no data folder could be found.
inline constexpr std::string_view kNoDataDirText = "設定ディレクトリが取得できませんでした";

class DataFolder {
 public:
  // The stores under `root`, the data folder itself. Given a failure (no data
  // folder), every store answers that failure on each call, and there is no
  // token file. Nothing is checked or created here.
  explicit DataFolder(Result<std::filesystem::path> root);
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  const Result<std::filesystem::path>& root() const { return root_; }
  const MacroStore& macros() const { return macros_; }           // "macros/"
  const ScriptStore& scripts() const { return scripts_; }        // "scripts/"
  const SettingsStore& settings() const { return settings_; }    // "settings.json"
  const ScheduleStore& schedules() const { return schedules_; }  // "schedules.json"
  const ExecutionLog& log() const { return log_; }               // "execution_log.json"
  const ImageStore& images() const { return images_; }           // "images/"
  // Told of every change to the macros, scripts, images and schedules.
  const ChangeNotices& changes() const { return changes_; }
  // "mcp-token.txt", or nothing without a data folder.
  std::optional<std::filesystem::path> mcp_token_path() const;

 private:
  Result<std::filesystem::path> root_;
  ChangeNotices changes_;
  MacroStore macros_;
  ScriptStore scripts_;
  SettingsStore settings_;
  ScheduleStore schedules_;
  ExecutionLog log_;
  ImageStore images_;
};

}  // namespace velistra::storage
