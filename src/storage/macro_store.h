#pragma once
// The macro store: "macros/<id>.json" per macro and "macros/index.json".
#include "storage/item_store.h"
#include "storage/item_store_texts.h"
#include "storage/schema/macro.h"

namespace velistra::storage {

// What a macro is to the stores; the commands and the MCP tools key their own
// facts of the kind on this type.
struct MacroKind : ItemSchema<MacroData, MacroMeta, MacroIndex, parse_macro_index, parse_macro_data, macro_meta_from,
                              macro_index_pretty_text, macro_data_pretty_text> {
  static constexpr ItemStoreTexts kTexts{
      .dir_create_failed = "マクロ保存ディレクトリの作成に失敗しました",
      .index_parse_failed = "インデックスファイルの解析に失敗しました",
      .rebuild_line =
          "[macro_store] インデックスファイルの解析に失敗しました。マクロファイルからインデックスを再構築します（",
      .tag = "[macro_store]",
      .items = "マクロ",
      .index_write_failed = "インデックス一時ファイルの書き込みに失敗",
      .index_rename_failed = "インデックスファイルのアトミック書き込みに失敗: {}",
      .read_failed = "マクロファイルの読み込みに失敗: ",
      .parse_failed = "マクロファイルの解析に失敗しました",
      .write_failed = "マクロ一時ファイルの書き込みに失敗しました",
      .rename_failed = "マクロファイルのアトミック書き込みに失敗しました: {}",
      .delete_failed = "マクロファイルの削除に失敗しました",
  };
  static constexpr StoreKind kKind = StoreKind::macros;
};

using MacroStore = ItemStore<MacroKind>;
extern template class ItemStore<MacroKind>;

}  // namespace velistra::storage
