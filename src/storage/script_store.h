#pragma once
// The script store: "scripts/<id>.json" per script and "scripts/index.json".
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/item_store.h"
#include "storage/item_store_texts.h"
#include "storage/schema/script.h"

namespace velistra::storage {

inline constexpr ItemStoreTexts kScriptStoreTexts{
    .dir_create_failed = "スクリプト保存ディレクトリの作成に失敗しました",
    .index_parse_failed = "スクリプトインデックスの解析に失敗しました",
    .rebuild_line =
        "[script_store] インデックスファイルの解析に失敗しました。スクリプトファイルからインデックスを再構築します（",
    .tag = "[script_store]",
    .items = "スクリプト",
    .index_write_failed = "スクリプトインデックス一時ファイルの書き込みに失敗",
    .index_rename_failed = "スクリプトインデックスのアトミック書き込みに失敗: {}",
    .read_failed = "スクリプトファイルの読み込みに失敗: ",
    .parse_failed = "スクリプトファイルの解析に失敗しました",
    .write_failed = "スクリプト一時ファイルの書き込みに失敗しました",
    .rename_failed = "スクリプトファイルのアトミック書き込みに失敗しました: {}",
    .delete_failed = "スクリプトファイルの削除に失敗しました",
};

struct ScriptStoreTraits {
  static constexpr const ItemStoreTexts& kTexts = kScriptStoreTexts;
  static constexpr StoreKind kKind = StoreKind::scripts;
  using Data = ScriptData;
  using Meta = ScriptMeta;
  using Index = ScriptIndex;

  static Result<ScriptIndex> parse_index(std::string_view text) { return parse_script_index(text); }
  static Result<ScriptData> parse_data(std::string_view text) { return parse_script_data(text); }
  static ScriptMeta meta_from(const ScriptData& s) { return script_meta_from(s); }
  static std::string index_text(const ScriptIndex& i) { return script_index_pretty_text(i); }
  static std::string data_text(const ScriptData& s) { return script_data_pretty_text(s); }
};

using ScriptStore = ItemStore<ScriptStoreTraits>;
extern template class ItemStore<ScriptStoreTraits>;

}  // namespace velistra::storage
