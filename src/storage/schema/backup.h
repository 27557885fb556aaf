#pragma once
// The backup file (every macro and script) and the results of export/import.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/json/reader.h"
#include "storage/json/writer.h"
#include "storage/schema/macro.h"
#include "storage/schema/script.h"
#include "storage/schema/timestamp.h"

namespace velistra::storage {

struct ExportBundle {
  std::uint32_t version = 1;
  std::string app = "velistra";
  Timestamp exported_at;
  std::vector<MacroData> macros;
  std::vector<ScriptData> scripts;

  friend bool operator==(const ExportBundle&, const ExportBundle&) = default;
};

struct ExportResult {
  std::string path;
  std::uint64_t macro_count = 0;
  std::uint64_t script_count = 0;
};

struct ImportResult {
  std::uint64_t macro_count = 0;
  std::uint64_t script_count = 0;
  std::uint64_t skipped = 0;
};

void write_export_bundle(json::Writer& w, const ExportBundle& b);
std::string export_bundle_pretty_text(const ExportBundle& b);
// Compact objects (command results).
std::string write_export_result(const ExportResult& r);
std::string write_import_result(const ImportResult& r);

Result<ExportBundle> read_export_bundle(json::Reader& r);
// The whole text of a backup file.
Result<ExportBundle> read_export_bundle(std::string_view text);

}  // namespace velistra::storage
