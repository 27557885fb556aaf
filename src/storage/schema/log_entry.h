#pragma once
// One line of the execution log ("execution_log.json", newest first).
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/json/reader.h"
#include "storage/json/writer.h"

namespace velistra::storage {

// Five plain texts; started_at is not parsed or converted.
struct LogEntry {
  std::string id;
  std::string name;
  std::string target_type;
  std::string started_at;
  std::string status;

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// A fresh id and the current UTC time as "...+00:00".
LogEntry new_log_entry(std::string name, std::string target_type, std::string status);

void write_log_entry(json::Writer& w, const LogEntry& e);
std::string log_entries_to_json(const std::vector<LogEntry>& entries);      // compact array
std::string log_entries_pretty_text(const std::vector<LogEntry>& entries);  // the log file

Result<LogEntry> read_log_entry(json::Reader& r);
Result<std::vector<LogEntry>> read_log_entries(json::Reader& r);
Result<std::vector<LogEntry>> parse_log_entries(std::string_view text);

}  // namespace velistra::storage
