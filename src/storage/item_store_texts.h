#pragma once
// The texts an ItemStore answers and logs, given once per kind of item as one
// ItemStoreTexts; ItemStoreTextsOf turns them into the traits' text members
// (MacroStoreTraits and ScriptStoreTraits derive from it).
#include <string_view>

namespace velistra::storage {

struct ItemStoreTexts {
  std::string_view dir_create_failed;
  std::string_view index_parse_failed;
  std::string_view rebuild_line;  // the start of the line logged when a damaged index is rebuilt
  std::string_view tag;           // the diagnostics' prefix
  std::string_view items;         // the items' name in the diagnostics
  std::string_view index_write_failed;
  std::string_view index_rename_failed;  // {} is the OS text
  std::string_view read_failed;          // followed by the id
  std::string_view parse_failed;
  std::string_view write_failed;
  std::string_view rename_failed;  // {} is the OS text
  std::string_view delete_failed;
};

template <const ItemStoreTexts& Texts>
struct ItemStoreTextsOf {
  static constexpr std::string_view kDirCreateFailed = Texts.dir_create_failed;
  static constexpr std::string_view kIndexParseFailed = Texts.index_parse_failed;
  static constexpr std::string_view kRebuildLine = Texts.rebuild_line;
  static constexpr std::string_view kTag = Texts.tag;
  static constexpr std::string_view kItems = Texts.items;
  static constexpr std::string_view kIndexWriteFailed = Texts.index_write_failed;
  static constexpr std::string_view kIndexRenameFailed = Texts.index_rename_failed;
  static constexpr std::string_view kReadFailed = Texts.read_failed;
  static constexpr std::string_view kParseFailed = Texts.parse_failed;
  static constexpr std::string_view kWriteFailed = Texts.write_failed;
  static constexpr std::string_view kRenameFailed = Texts.rename_failed;
  static constexpr std::string_view kDeleteFailed = Texts.delete_failed;
};

}  // namespace velistra::storage
