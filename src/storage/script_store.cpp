#include "storage/script_store.h"

#include "storage/item_store.h"
#include "storage/paths.h"

namespace velistra::storage {

namespace {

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

  static Result<std::filesystem::path> dir() { return scripts_dir(); }
  static std::mutex& lock() { return script_store_lock(); }
  static Result<ScriptIndex> parse_index(std::string_view text) { return parse_script_index(text); }
  static Result<ScriptData> parse_data(std::string_view text) { return parse_script_data(text); }
  static ScriptMeta meta_from(const ScriptData& s) { return script_meta_from(s); }
  static std::string index_text(const ScriptIndex& i) { return script_index_pretty_text(i); }
  static std::string data_text(const ScriptData& s) { return script_data_pretty_text(s); }
};

using Store = detail::ItemStore<ScriptStoreTraits>;

}  // namespace

std::mutex& script_store_lock() {
  static std::mutex m;
  return m;
}

Result<std::filesystem::path> ensure_script_dir() { return Store::ensure_dir(); }
Result<std::vector<ScriptMeta>> load_script_index() { return Store::load_index(); }
Result<ScriptIndex> load_script_index_lenient(const std::filesystem::path& dir) {
  return Store::load_index_lenient(dir);
}
Status save_script_index(const std::filesystem::path& dir, const ScriptIndex& index) {
  return Store::save_index(dir, index);
}
Result<ScriptData> load_script_file(std::string_view id) { return Store::load_file(id); }
Status save_script_file(ScriptData& script) { return Store::save_file(script); }
Status delete_script_file(std::string_view id) { return Store::delete_file(id); }
Status reconcile_script_store() { return Store::reconcile(); }
Result<ScriptData> update_script_file(std::string_view id,
                                      const std::function<Status(ScriptData&)>& change) {
  return Store::update_file(id, change);
}

}  // namespace velistra::storage
