#pragma once
// The script store: "scripts/<id>.json" per script and "scripts/index.json".
#include "storage/item_store.h"
#include "storage/item_store_texts.h"
#include "storage/schema/script.h"

namespace velistra::storage {

// What a script is to the stores; the commands and the MCP tools key their own
// facts of the kind on this type.
struct ScriptKind : ItemSchema<ScriptData, ScriptMeta, ScriptIndex, parse_script_index, parse_script_data,
                               script_meta_from, script_index_pretty_text, script_data_pretty_text> {
  static constexpr ItemStoreTexts kTexts{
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
  static constexpr StoreKind kKind = StoreKind::scripts;
};

using ScriptStore = ItemStore<ScriptKind>;
extern template class ItemStore<ScriptKind>;

}  // namespace velistra::storage
