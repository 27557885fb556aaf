#include "storage/schema/settings.h"

namespace velistra::storage {

namespace {

using json::Presence;

const json::RecordSpec kSettings{"struct AppSettings",
                                 "struct AppSettings with 7 elements",
                                 {{"record_hotkey", Presence::defaulted},
                                  {"play_hotkey", Presence::defaulted},
                                  {"pause_hotkey", Presence::defaulted},
                                  {"find_image_threshold", Presence::defaulted},
                                  {"mouse_move_interval_ms", Presence::defaulted},
                                  {"use_relative_coords", Presence::defaulted},
                                  {"mcp_port", Presence::defaulted}}};

AppSettings read_impl(json::Reader& r) {
  AppSettings s = default_settings();
  r.read_record(kSettings, [&](std::size_t i) {
    switch (i) {
      case 0: s.record_hotkey = r.read_string(); break;
      case 1: s.play_hotkey = r.read_string(); break;
      case 2: s.pause_hotkey = r.read_string(); break;
      case 3: s.find_image_threshold = r.read_f64(); break;
      case 4: s.mouse_move_interval_ms = r.read_u64(); break;
      case 5: s.use_relative_coords = r.read_bool(); break;
      default: s.mcp_port = r.read_u16(); break;
    }
  });
  return s;
}

}  // namespace

std::string default_record_hotkey() { return "F9"; }
std::string default_play_hotkey() { return "F5"; }
std::string default_pause_hotkey() { return "F6"; }

AppSettings default_settings() { return AppSettings{}; }

void write_settings(json::Writer& w, const AppSettings& s) {
  w.begin_object();
  w.key("record_hotkey");
  w.string(s.record_hotkey);
  w.key("play_hotkey");
  w.string(s.play_hotkey);
  w.key("pause_hotkey");
  w.string(s.pause_hotkey);
  w.key("find_image_threshold");
  w.f64(s.find_image_threshold);
  w.key("mouse_move_interval_ms");
  w.u64(s.mouse_move_interval_ms);
  w.key("use_relative_coords");
  w.boolean(s.use_relative_coords);
  w.key("mcp_port");
  w.u64(s.mcp_port);
  w.end_object();
}

std::string settings_to_json(const AppSettings& s) {
  json::Writer w(json::Layout::compact);
  write_settings(w, s);
  return w.take();
}

std::string settings_pretty_text(const AppSettings& s) {
  json::Writer w(json::Layout::pretty);
  write_settings(w, s);
  return w.take();
}

Result<AppSettings> read_settings(json::Reader& r) {
  return json::catch_read<AppSettings>([&] { return read_impl(r); });
}

Result<AppSettings> parse_settings(std::string_view text) {
  return json::read_whole<AppSettings>(text, [](json::Reader& r) { return read_impl(r); });
}

}  // namespace velistra::storage
