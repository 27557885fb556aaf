#pragma once
// The texts an ItemStore answers and logs, given once per kind of item as the
// kind's kTexts.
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

}  // namespace velistra::storage
