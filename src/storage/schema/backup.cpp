/*
 * Maps the backup bundle and the export and import results to JSON. kBundle drives both directions
 * for the bundle, nesting whole macros and scripts through codecs made from their own schema
 * functions, so a backup holds them in the same form as those schemas write. The two result
 * records are used for writing alone.
 */
#include "storage/schema/backup.h"

#include "storage/schema/fields.h"

namespace velistra::storage {

namespace {

// The detail readers return plain values and let a failure travel up to the read_at or read_text
// around the bundle, which turns it into one Error. Naming functions here, not the record objects
// of the other schema files, also avoids depending on the order in which files initialize their
// globals.
const schema::Codec<MacroData> kMacro{detail::read_macro_data, nullptr, write_macro_data};
const schema::Codec<ScriptData> kScript{detail::read_script_data, nullptr, write_script_data};

// No field is marked as defaulted, so the defaults in ExportBundle serve new bundles and don't
// stand in for a key missing from a backup.
const schema::Record<ExportBundle> kBundle{"struct ExportBundle",
                                           {{"version", &ExportBundle::version, schema::u32()},
                                            {"app", &ExportBundle::app, schema::string()},
                                            {"exported_at", &ExportBundle::exported_at, schema::timestamp()},
                                            {"macros", &ExportBundle::macros, schema::list(kMacro)},
                                            {"scripts", &ExportBundle::scripts, schema::list(kScript)}}};

// Command results: written only.
const schema::Record<ExportResult> kExportResult{"struct ExportResult",
                                                 {{"path", &ExportResult::path, schema::string()},
                                                  {"macro_count", &ExportResult::macro_count, schema::u64()},
                                                  {"script_count", &ExportResult::script_count, schema::u64()}}};
const schema::Record<ImportResult> kImportResult{"struct ImportResult",
                                                 {{"macro_count", &ImportResult::macro_count, schema::u64()},
                                                  {"script_count", &ImportResult::script_count, schema::u64()},
                                                  {"skipped", &ImportResult::skipped, schema::u64()}}};

}  // namespace

void write_export_bundle(json::Writer& w, const ExportBundle& b) { kBundle.write(w, b); }

std::string export_bundle_pretty_text(const ExportBundle& b) {
  return schema::text_of(kBundle, b, json::Layout::pretty);
}

std::string write_export_result(const ExportResult& r) {
  return schema::text_of(kExportResult, r, json::Layout::compact);
}

std::string write_import_result(const ImportResult& r) {
  return schema::text_of(kImportResult, r, json::Layout::compact);
}

Result<ExportBundle> read_export_bundle(json::Reader& r) { return schema::read_at(kBundle, r); }

Result<ExportBundle> read_export_bundle(std::string_view text) { return schema::read_text(kBundle, text); }

}  // namespace velistra::storage
