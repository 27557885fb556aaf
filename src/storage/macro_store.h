#pragma once
// The macro store: "macros/<id>.json" per macro and "macros/index.json".
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/item_store.h"
#include "storage/item_store_texts.h"
#include "storage/schema/macro.h"

namespace velistra::storage {

inline constexpr ItemStoreTexts kMacroStoreTexts{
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

struct MacroStoreTraits {
  static constexpr const ItemStoreTexts& kTexts = kMacroStoreTexts;
  static constexpr StoreKind kKind = StoreKind::macros;
  using Data = MacroData;
  using Meta = MacroMeta;
  using Index = MacroIndex;

  static Result<MacroIndex> parse_index(std::string_view text) { return parse_macro_index(text); }
  static Result<MacroData> parse_data(std::string_view text) { return parse_macro_data(text); }
  static MacroMeta meta_from(const MacroData& m) { return macro_meta_from(m); }
  static std::string index_text(const MacroIndex& i) { return macro_index_pretty_text(i); }
  static std::string data_text(const MacroData& m) { return macro_data_pretty_text(m); }
};

using MacroStore = ItemStore<MacroStoreTraits>;
extern template class ItemStore<MacroStoreTraits>;

}  // namespace velistra::storage
