#include "storage/schema/script.h"

#include <fmt/format.h>

#include "storage/uuid.h"

namespace velistra::storage {

namespace {

using json::Presence;
using json::RecordSpec;

const RecordSpec kScriptData{"struct ScriptData",
                             "struct ScriptData with 7 elements",
                             {{"id"},
                              {"name"},
                              {"description", Presence::defaulted},
                              {"content"},
                              {"created_at"},
                              {"updated_at"},
                              {"folder", Presence::defaulted}}};
const RecordSpec kScriptMeta{"struct ScriptMeta",
                             "struct ScriptMeta with 4 elements",
                             {{"id"}, {"name"}, {"updated_at"}, {"folder", Presence::defaulted}}};
const RecordSpec kScriptIndex{"struct ScriptIndex", "struct ScriptIndex with 1 element", {{"entries"}}};

std::optional<std::string> read_opt_string(json::Reader& r) {
  if (r.read_null()) return std::nullopt;
  return r.read_string();
}

void write_opt_string(json::Writer& w, const std::optional<std::string>& s) {
  if (s) w.string(*s);
  else w.null();
}

ScriptMeta read_meta(json::Reader& r) {
  ScriptMeta m;
  r.read_record(kScriptMeta, [&](std::size_t i) {
    switch (i) {
      case 0: m.id = r.read_string(); break;
      case 1: m.name = r.read_string(); break;
      case 2: m.updated_at = r.read_timestamp(); break;
      default: m.folder = read_opt_string(r); break;
    }
  });
  return m;
}

std::vector<ScriptMeta> read_entries(json::Reader& r) {
  std::vector<ScriptMeta> out;
  r.read_list([&] { out.push_back(read_meta(r)); });
  return out;
}

ScriptIndex read_index(json::Reader& r) {
  ScriptIndex idx;
  r.read_record(kScriptIndex, [&](std::size_t) { idx.entries = read_entries(r); });
  return idx;
}

}  // namespace

ScriptData new_script_data(std::string name, std::string content) {
  ScriptData s;
  s.id = new_uuid_v4();
  s.name = std::move(name);
  s.content = std::move(content);
  s.created_at = utc_now();
  s.updated_at = s.created_at;
  return s;
}

ScriptMeta script_meta_from(const ScriptData& script) {
  return ScriptMeta{script.id, script.name, script.updated_at, script.folder};
}

void write_script_data(json::Writer& w, const ScriptData& s) {
  w.begin_object();
  w.key("id");
  w.string(s.id);
  w.key("name");
  w.string(s.name);
  w.key("description");
  w.string(s.description);
  w.key("content");
  w.string(s.content);
  w.key("created_at");
  w.string(format_rfc3339(s.created_at));
  w.key("updated_at");
  w.string(format_rfc3339(s.updated_at));
  w.key("folder");
  write_opt_string(w, s.folder);
  w.end_object();
}

void write_script_meta(json::Writer& w, const ScriptMeta& m) {
  w.begin_object();
  w.key("id");
  w.string(m.id);
  w.key("name");
  w.string(m.name);
  w.key("updated_at");
  w.string(format_rfc3339(m.updated_at));
  w.key("folder");
  write_opt_string(w, m.folder);
  w.end_object();
}

void write_script_index(json::Writer& w, const ScriptIndex& index) {
  w.begin_object();
  w.key("entries");
  w.begin_array();
  for (const auto& e : index.entries) write_script_meta(w, e);
  w.end_array();
  w.end_object();
}

std::string script_data_to_json(const ScriptData& s) {
  json::Writer w(json::Layout::compact);
  write_script_data(w, s);
  return w.take();
}

std::string script_data_pretty_text(const ScriptData& s) {
  json::Writer w(json::Layout::pretty);
  write_script_data(w, s);
  return w.take();
}

std::string script_index_pretty_text(const ScriptIndex& index) {
  json::Writer w(json::Layout::pretty);
  write_script_index(w, index);
  return w.take();
}

std::string script_meta_list_to_json(const std::vector<ScriptMeta>& entries) {
  json::Writer w(json::Layout::compact);
  w.begin_array();
  for (const auto& e : entries) write_script_meta(w, e);
  w.end_array();
  return w.take();
}

namespace detail {
ScriptData read_script_data(json::Reader& r) {
  ScriptData s;
  r.read_record(kScriptData, [&](std::size_t i) {
    switch (i) {
      case 0: s.id = r.read_string(); break;
      case 1: s.name = r.read_string(); break;
      case 2: s.description = r.read_string(); break;
      case 3: s.content = r.read_string(); break;
      case 4: s.created_at = r.read_timestamp(); break;
      case 5: s.updated_at = r.read_timestamp(); break;
      default: s.folder = read_opt_string(r); break;
    }
  });
  return s;
}
}  // namespace detail

Result<ScriptData> read_script_data(json::Reader& r) {
  return json::catch_read<ScriptData>([&] { return detail::read_script_data(r); });
}
Result<std::vector<ScriptData>> read_script_list(json::Reader& r) {
  return json::catch_read<std::vector<ScriptData>>([&] {
    std::vector<ScriptData> out;
    r.read_list([&] { out.push_back(detail::read_script_data(r)); });
    return out;
  });
}
Result<ScriptMeta> read_script_meta(json::Reader& r) {
  return json::catch_read<ScriptMeta>([&] { return read_meta(r); });
}
Result<std::vector<ScriptMeta>> read_script_index_entries(json::Reader& r) {
  return json::catch_read<std::vector<ScriptMeta>>([&] { return read_entries(r); });
}
Result<ScriptIndex> read_script_index(json::Reader& r) {
  return json::catch_read<ScriptIndex>([&] { return read_index(r); });
}

Result<ScriptData> parse_script_data(std::string_view text) {
  return json::read_whole<ScriptData>(text, [](json::Reader& r) { return detail::read_script_data(r); });
}
Result<ScriptIndex> parse_script_index(std::string_view text) {
  return json::read_whole<ScriptIndex>(text, [](json::Reader& r) { return read_index(r); });
}

Status check_script_content_size(std::string_view content) {
  if (content.size() <= kMaxScriptContentBytes) return {};
  return fail(fmt::format("スクリプトのサイズが上限（{}KB）を超えています", kMaxScriptContentBytes / 1024));
}

}  // namespace velistra::storage
