#include "storage/macro_store.h"

#include "storage/item_store.h"
#include "storage/paths.h"

namespace velistra::storage {

namespace {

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

  static Result<std::filesystem::path> dir() { return macros_dir(); }
  static std::mutex& lock() { return macro_store_lock(); }
  static Result<MacroIndex> parse_index(std::string_view text) { return parse_macro_index(text); }
  static Result<MacroData> parse_data(std::string_view text) { return parse_macro_data(text); }
  static MacroMeta meta_from(const MacroData& m) { return macro_meta_from(m); }
  static std::string index_text(const MacroIndex& i) { return macro_index_pretty_text(i); }
  static std::string data_text(const MacroData& m) { return macro_data_pretty_text(m); }
};

using Store = detail::ItemStore<MacroStoreTraits>;

}  // namespace

std::mutex& macro_store_lock() {
  static std::mutex m;
  return m;
}

Result<std::filesystem::path> ensure_macro_dir() { return Store::ensure_dir(); }
Result<std::vector<MacroMeta>> load_macro_index() { return Store::load_index(); }
Result<MacroIndex> load_macro_index_lenient(const std::filesystem::path& dir) {
  return Store::load_index_lenient(dir);
}
Status save_macro_index(const std::filesystem::path& dir, const MacroIndex& index) {
  return Store::save_index(dir, index);
}
Result<MacroData> load_macro_file(std::string_view id) { return Store::load_file(id); }
Status save_macro_file(MacroData& macro) { return Store::save_file(macro); }
Status delete_macro_file(std::string_view id) { return Store::delete_file(id); }
Status reconcile_macro_store() { return Store::reconcile(); }
Result<MacroData> update_macro_file(std::string_view id, const std::function<Status(MacroData&)>& change) {
  return Store::update_file(id, change);
}

}  // namespace velistra::storage
