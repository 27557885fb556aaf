#include "storage/schema/backup.h"

namespace velistra::storage {

namespace {

const json::RecordSpec kBundle{"struct ExportBundle",
                               "struct ExportBundle with 5 elements",
                               {{"version"}, {"app"}, {"exported_at"}, {"macros"}, {"scripts"}}};

ExportBundle read_impl(json::Reader& r) {
  ExportBundle b;
  r.read_record(kBundle, [&](std::size_t i) {
    switch (i) {
      case 0: b.version = r.read_u32(); break;
      case 1: b.app = r.read_string(); break;
      case 2: b.exported_at = r.read_timestamp(); break;
      case 3:
        b.macros.clear();
        r.read_list([&] { b.macros.push_back(detail::read_macro_data(r)); });
        break;
      default:
        b.scripts.clear();
        r.read_list([&] { b.scripts.push_back(detail::read_script_data(r)); });
        break;
    }
  });
  return b;
}

}  // namespace

void write_export_bundle(json::Writer& w, const ExportBundle& b) {
  w.begin_object();
  w.key("version");
  w.u64(b.version);
  w.key("app");
  w.string(b.app);
  w.key("exported_at");
  w.string(format_rfc3339(b.exported_at));
  w.key("macros");
  w.begin_array();
  for (const auto& m : b.macros) write_macro_data_pretty(w, m);
  w.end_array();
  w.key("scripts");
  w.begin_array();
  for (const auto& s : b.scripts) write_script_data_pretty(w, s);
  w.end_array();
  w.end_object();
}

std::string export_bundle_pretty_text(const ExportBundle& b) {
  json::Writer w(json::Layout::pretty);
  write_export_bundle(w, b);
  return w.take();
}

std::string write_export_result(const ExportResult& r) {
  json::Writer w(json::Layout::compact);
  w.begin_object();
  w.key("path");
  w.string(r.path);
  w.key("macro_count");
  w.u64(r.macro_count);
  w.key("script_count");
  w.u64(r.script_count);
  w.end_object();
  return w.take();
}

std::string write_import_result(const ImportResult& r) {
  json::Writer w(json::Layout::compact);
  w.begin_object();
  w.key("macro_count");
  w.u64(r.macro_count);
  w.key("script_count");
  w.u64(r.script_count);
  w.key("skipped");
  w.u64(r.skipped);
  w.end_object();
  return w.take();
}

Result<ExportBundle> read_export_bundle(json::Reader& r) {
  return json::catch_read<ExportBundle>([&] { return read_impl(r); });
}

Result<ExportBundle> read_export_bundle(std::string_view text) {
  return json::read_whole<ExportBundle>(text, [](json::Reader& r) { return read_impl(r); });
}

}  // namespace velistra::storage
