/*
 * Maps scripts, their index entries and the index to JSON and back through constant tables, and
 * builds new scripts. One table per record drives its writers and its readers, so a key is added
 * or renamed in one place. The list and index tables are made from the record tables and must stay
 * below them. The size limit is a separate check that a caller has to run itself.
 */
#include "storage/schema/script.h"

#include <fmt/format.h>

#include "storage/schema/fields.h"
#include "storage/uuid.h"

namespace velistra::storage {

namespace {

using json::Presence;

// A text without "description" or "folder" still reads: the member keeps its default, an empty
// string or no folder. The other keys are required.
const schema::Record<ScriptData> kScriptData{
    "struct ScriptData",
    {{"id", &ScriptData::id, schema::string()},
     {"name", &ScriptData::name, schema::string()},
     {"description", &ScriptData::description, schema::string(), Presence::defaulted},
     {"content", &ScriptData::content, schema::string()},
     {"created_at", &ScriptData::created_at, schema::timestamp()},
     {"updated_at", &ScriptData::updated_at, schema::timestamp()},
     {"folder", &ScriptData::folder, schema::optional(schema::string()), Presence::defaulted}}};

const schema::Record<ScriptMeta> kScriptMeta{
    "struct ScriptMeta",
    {{"id", &ScriptMeta::id, schema::string()},
     {"name", &ScriptMeta::name, schema::string()},
     {"updated_at", &ScriptMeta::updated_at, schema::timestamp()},
     {"folder", &ScriptMeta::folder, schema::optional(schema::string()), Presence::defaulted}}};
// Shared by the index's "entries" key and by the bare array of script_meta_list_to_json, so both
// give an entry the same form.
const schema::Codec<std::vector<ScriptMeta>> kEntries = schema::list(kScriptMeta.codec());

const schema::Record<ScriptIndex> kScriptIndex{"struct ScriptIndex", {{"entries", &ScriptIndex::entries, kEntries}}};

const schema::Codec<std::vector<ScriptData>> kScriptList = schema::list(kScriptData.codec());

}  // namespace

ScriptData new_script_data(std::string name, std::string content) {
  ScriptData s;
  s.id = new_uuid_v4();
  s.name = std::move(name);
  s.content = std::move(content);
  // The clock is read once and the value copied below; two readings could differ and make a new
  // script look edited.
  s.created_at = utc_now();
  s.updated_at = s.created_at;
  return s;
}

// Filled by position, so the order must follow the members of ScriptMeta. The entry is a copy:
// after a change of name, folder or updated_at it has to be made again.
ScriptMeta script_meta_from(const ScriptData& script) {
  return ScriptMeta{script.id, script.name, script.updated_at, script.folder};
}

void write_script_data(json::Writer& w, const ScriptData& s) { kScriptData.write(w, s); }

void write_script_meta(json::Writer& w, const ScriptMeta& m) { kScriptMeta.write(w, m); }

void write_script_index(json::Writer& w, const ScriptIndex& index) { kScriptIndex.write(w, index); }

std::string script_data_to_json(const ScriptData& s) { return schema::text_of(kScriptData, s, json::Layout::compact); }

std::string script_data_pretty_text(const ScriptData& s) {
  return schema::text_of(kScriptData, s, json::Layout::pretty);
}

std::string script_index_pretty_text(const ScriptIndex& index) {
  return schema::text_of(kScriptIndex, index, json::Layout::pretty);
}

std::string script_meta_list_to_json(const std::vector<ScriptMeta>& entries) {
  return schema::text_of(kEntries, entries, json::Layout::compact);
}

namespace detail {
// Lets json::ReadFailure pass through, for use inside a larger read that catches it; the function
// of the same name below returns a Result instead.
ScriptData read_script_data(json::Reader& r) { return kScriptData.read(r); }
}  // namespace detail

Result<ScriptData> read_script_data(json::Reader& r) { return schema::read_at(kScriptData, r); }
Result<std::vector<ScriptData>> read_script_list(json::Reader& r) { return schema::read_at(kScriptList, r); }
Result<ScriptMeta> read_script_meta(json::Reader& r) { return schema::read_at(kScriptMeta, r); }
Result<std::vector<ScriptMeta>> read_script_index_entries(json::Reader& r) { return schema::read_at(kEntries, r); }
Result<ScriptIndex> read_script_index(json::Reader& r) { return schema::read_at(kScriptIndex, r); }

Result<ScriptData> parse_script_data(std::string_view text) { return schema::read_text(kScriptData, text); }
Result<ScriptIndex> parse_script_index(std::string_view text) { return schema::read_text(kScriptIndex, text); }

Status check_script_content_size(std::string_view content) {
  // size() counts bytes, not characters, so a character of three UTF-8 bytes counts three times.
  // Exactly 524288 bytes still pass; one more is refused, with 512 as the number in the message.
  if (content.size() <= kMaxScriptContentBytes) return {};
  return fail(fmt::format("スクリプトのサイズが上限（{}KB）を超えています", kMaxScriptContentBytes / 1024));
}

}  // namespace velistra::storage
