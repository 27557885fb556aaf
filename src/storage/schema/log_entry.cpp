#include "storage/schema/log_entry.h"

#include "storage/schema/timestamp.h"
#include "storage/uuid.h"

namespace velistra::storage {

namespace {

const json::RecordSpec kLogEntry{"struct LogEntry",
                                 "struct LogEntry with 5 elements",
                                 {{"id"}, {"name"}, {"target_type"}, {"started_at"}, {"status"}}};

LogEntry read_impl(json::Reader& r) {
  LogEntry e;
  r.read_record(kLogEntry, [&](std::size_t i) {
    switch (i) {
      case 0: e.id = r.read_string(); break;
      case 1: e.name = r.read_string(); break;
      case 2: e.target_type = r.read_string(); break;
      case 3: e.started_at = r.read_string(); break;
      default: e.status = r.read_string(); break;
    }
  });
  return e;
}

std::vector<LogEntry> read_list_impl(json::Reader& r) {
  std::vector<LogEntry> out;
  r.read_list([&] { out.push_back(read_impl(r)); });
  return out;
}

std::string list_text(const std::vector<LogEntry>& entries, json::Layout layout) {
  json::Writer w(layout);
  w.begin_array();
  for (const auto& e : entries) write_log_entry(w, e);
  w.end_array();
  return w.take();
}

}  // namespace

LogEntry new_log_entry(std::string name, std::string target_type, std::string status) {
  return LogEntry{new_uuid_v4(), std::move(name), std::move(target_type),
                  format_rfc3339_offset(utc_now()), std::move(status)};
}

void write_log_entry(json::Writer& w, const LogEntry& e) {
  w.begin_object();
  w.key("id");
  w.string(e.id);
  w.key("name");
  w.string(e.name);
  w.key("target_type");
  w.string(e.target_type);
  w.key("started_at");
  w.string(e.started_at);
  w.key("status");
  w.string(e.status);
  w.end_object();
}

std::string log_entries_to_json(const std::vector<LogEntry>& entries) {
  return list_text(entries, json::Layout::compact);
}

std::string log_entries_pretty_text(const std::vector<LogEntry>& entries) {
  return list_text(entries, json::Layout::pretty);
}

Result<LogEntry> read_log_entry(json::Reader& r) {
  return json::catch_read<LogEntry>([&] { return read_impl(r); });
}

Result<std::vector<LogEntry>> read_log_entries(json::Reader& r) {
  return json::catch_read<std::vector<LogEntry>>([&] { return read_list_impl(r); });
}

Result<std::vector<LogEntry>> parse_log_entries(std::string_view text) {
  return json::read_whole<std::vector<LogEntry>>(text, [](json::Reader& r) { return read_list_impl(r); });
}

}  // namespace velistra::storage
