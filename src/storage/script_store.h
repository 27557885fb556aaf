#pragma once
// The script store: "scripts/<id>.json" per script and "scripts/index.json".
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/item_store.h"
#include "storage/schema/script.h"

namespace velistra::storage {

struct ScriptStoreTraits {
  using Data = ScriptData;
  using Meta = ScriptMeta;
  using Index = ScriptIndex;

  static constexpr std::string_view kDirCreateFailed = "スクリプト保存ディレクトリの作成に失敗しました";
  static constexpr std::string_view kIndexParseFailed = "スクリプトインデックスの解析に失敗しました";
  static constexpr std::string_view kRebuildLine =
      "[script_store] インデックスファイルの解析に失敗しました。スクリプトファイルからインデックスを再構築します（";
  static constexpr std::string_view kTag = "[script_store]";
  static constexpr std::string_view kItems = "スクリプト";
  static constexpr std::string_view kIndexWriteFailed = "スクリプトインデックス一時ファイルの書き込みに失敗";
  static constexpr std::string_view kIndexRenameFailed = "スクリプトインデックスのアトミック書き込みに失敗: {}";
  static constexpr std::string_view kReadFailed = "スクリプトファイルの読み込みに失敗: ";
  static constexpr std::string_view kParseFailed = "スクリプトファイルの解析に失敗しました";
  static constexpr std::string_view kWriteFailed = "スクリプト一時ファイルの書き込みに失敗しました";
  static constexpr std::string_view kRenameFailed = "スクリプトファイルのアトミック書き込みに失敗しました: {}";
  static constexpr std::string_view kDeleteFailed = "スクリプトファイルの削除に失敗しました";

  static Result<ScriptIndex> parse_index(std::string_view text) { return parse_script_index(text); }
  static Result<ScriptData> parse_data(std::string_view text) { return parse_script_data(text); }
  static ScriptMeta meta_from(const ScriptData& s) { return script_meta_from(s); }
  static std::string index_text(const ScriptIndex& i) { return script_index_pretty_text(i); }
  static std::string data_text(const ScriptData& s) { return script_data_pretty_text(s); }
};

using ScriptStore = ItemStore<ScriptStoreTraits>;
extern template class ItemStore<ScriptStoreTraits>;

}  // namespace velistra::storage
