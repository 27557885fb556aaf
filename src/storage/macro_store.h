#pragma once
// The macro store: "macros/<id>.json" per macro and "macros/index.json".
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/item_store.h"
#include "storage/schema/macro.h"

namespace velistra::storage {

struct MacroStoreTraits {
  using Data = MacroData;
  using Meta = MacroMeta;
  using Index = MacroIndex;

  static constexpr std::string_view kDirCreateFailed = "マクロ保存ディレクトリの作成に失敗しました";
  static constexpr std::string_view kIndexParseFailed = "インデックスファイルの解析に失敗しました";
  static constexpr std::string_view kRebuildLine =
      "[macro_store] インデックスファイルの解析に失敗しました。マクロファイルからインデックスを再構築します（";
  static constexpr std::string_view kTag = "[macro_store]";
  static constexpr std::string_view kItems = "マクロ";
  static constexpr std::string_view kIndexWriteFailed = "インデックス一時ファイルの書き込みに失敗";
  static constexpr std::string_view kIndexRenameFailed = "インデックスファイルのアトミック書き込みに失敗: {}";
  static constexpr std::string_view kReadFailed = "マクロファイルの読み込みに失敗: ";
  static constexpr std::string_view kParseFailed = "マクロファイルの解析に失敗しました";
  static constexpr std::string_view kWriteFailed = "マクロ一時ファイルの書き込みに失敗しました";
  static constexpr std::string_view kRenameFailed = "マクロファイルのアトミック書き込みに失敗しました: {}";
  static constexpr std::string_view kDeleteFailed = "マクロファイルの削除に失敗しました";

  static Result<MacroIndex> parse_index(std::string_view text) { return parse_macro_index(text); }
  static Result<MacroData> parse_data(std::string_view text) { return parse_macro_data(text); }
  static MacroMeta meta_from(const MacroData& m) { return macro_meta_from(m); }
  static std::string index_text(const MacroIndex& i) { return macro_index_pretty_text(i); }
  static std::string data_text(const MacroData& m) { return macro_data_pretty_text(m); }
};

using MacroStore = ItemStore<MacroStoreTraits>;
extern template class ItemStore<MacroStoreTraits>;

}  // namespace velistra::storage
