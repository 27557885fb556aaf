#pragma once
// Scripts: one stored script, its index entry and the script index.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/json/reader.h"
#include "storage/json/writer.h"
#include "storage/schema/timestamp.h"

namespace velistra::storage {

struct ScriptData {
  std::string id;
  std::string name;
  std::string description;
  std::string content;
  Timestamp created_at;
  Timestamp updated_at;
  std::optional<std::string> folder;

  friend bool operator==(const ScriptData&, const ScriptData&) = default;
};

// Largest script content that is stored, in bytes.
inline constexpr std::size_t kMaxScriptContentBytes = 512 * 1024;
// Refuses a longer content with the text the page and MCP clients show.
Status check_script_content_size(std::string_view content);

struct ScriptMeta {
  std::string id;
  std::string name;
  Timestamp updated_at;
  std::optional<std::string> folder;

  friend bool operator==(const ScriptMeta&, const ScriptMeta&) = default;
};

// No version key, unlike the macro index.
struct ScriptIndex {
  std::vector<ScriptMeta> entries;  // newest updated_at first

  friend bool operator==(const ScriptIndex&, const ScriptIndex&) = default;
};

// A fresh id, the texts as given, empty description, created_at == updated_at
// == now, no folder.
ScriptData new_script_data(std::string name, std::string content);
ScriptMeta script_meta_from(const ScriptData& script);

void write_script_data(json::Writer& w, const ScriptData& s);
void write_script_meta(json::Writer& w, const ScriptMeta& m);
void write_script_index(json::Writer& w, const ScriptIndex& index);

std::string script_data_to_json(const ScriptData& s);
std::string script_data_pretty_text(const ScriptData& s);
std::string script_index_pretty_text(const ScriptIndex& index);
std::string script_meta_list_to_json(const std::vector<ScriptMeta>& entries);

Result<ScriptData> read_script_data(json::Reader& r);
Result<std::vector<ScriptData>> read_script_list(json::Reader& r);
Result<ScriptMeta> read_script_meta(json::Reader& r);
Result<std::vector<ScriptMeta>> read_script_index_entries(json::Reader& r);
Result<ScriptIndex> read_script_index(json::Reader& r);

Result<ScriptData> parse_script_data(std::string_view text);
Result<ScriptIndex> parse_script_index(std::string_view text);

namespace detail {
ScriptData read_script_data(json::Reader& r);
}  // namespace detail

}  // namespace velistra::storage
