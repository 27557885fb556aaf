/*
 * Creates execution log entries and converts them to and from JSON. kLogEntry describes one entry
 * and kLog an array of them, and the functions below run these two through the shared schema
 * helpers. Entries keep the order of the vector they come in, so putting the newest first is up to
 * the caller.
 */
#include "storage/schema/log_entry.h"

#include "storage/schema/fields.h"
#include "storage/schema/timestamp.h"
#include "storage/uuid.h"

namespace velistra::storage {

namespace {

const schema::Record<LogEntry> kLogEntry{"struct LogEntry",
                                         {{"id", &LogEntry::id, schema::string()},
                                          {"name", &LogEntry::name, schema::string()},
                                          {"target_type", &LogEntry::target_type, schema::string()},
                                          {"started_at", &LogEntry::started_at, schema::string()},
                                          {"status", &LogEntry::status, schema::string()}}};
// The codec holds kLogEntry's address, so that record has to live as long as kLog; as globals of
// one file, they are built in this order.
const schema::Codec<std::vector<LogEntry>> kLog = schema::list(kLogEntry.codec());

}  // namespace

LogEntry new_log_entry(std::string name, std::string target_type, std::string status) {
  // The values follow the member order of LogEntry. As the members are all strings, a swapped pair
  // would still compile.
  return LogEntry{new_uuid_v4(), std::move(name), std::move(target_type), format_rfc3339_offset(utc_now()),
                  std::move(status)};
}

void write_log_entry(json::Writer& w, const LogEntry& e) { kLogEntry.write(w, e); }

std::string log_entries_to_json(const std::vector<LogEntry>& entries) {
  return schema::text_of(kLog, entries, json::Layout::compact);
}

std::string log_entries_pretty_text(const std::vector<LogEntry>& entries) {
  return schema::text_of(kLog, entries, json::Layout::pretty);
}

Result<LogEntry> read_log_entry(json::Reader& r) { return schema::read_at(kLogEntry, r); }
Result<std::vector<LogEntry>> read_log_entries(json::Reader& r) { return schema::read_at(kLog, r); }
// Takes the whole text: anything but whitespace after the array is an error, whereas the two
// readers above leave what follows to their caller.
Result<std::vector<LogEntry>> parse_log_entries(std::string_view text) { return schema::read_text(kLog, text); }

}  // namespace velistra::storage
