/*
 * Reads and writes the application settings through a single table of keys. The default values
 * live in the member initialisers of AppSettings, which call the hotkey functions here, so a
 * missing key and default_settings give the same value.
 */
#include "storage/schema/settings.h"

#include "storage/schema/fields.h"

namespace velistra::storage {

namespace {

using json::Presence;

// Every key may be missing: it then keeps its default (AppSettings{}).
const schema::Record<AppSettings> kSettings{
    "struct AppSettings",
    {{"record_hotkey", &AppSettings::record_hotkey, schema::string(), Presence::defaulted},
     {"play_hotkey", &AppSettings::play_hotkey, schema::string(), Presence::defaulted},
     {"pause_hotkey", &AppSettings::pause_hotkey, schema::string(), Presence::defaulted},
     {"find_image_threshold", &AppSettings::find_image_threshold, schema::f64(), Presence::defaulted},
     {"mouse_move_interval_ms", &AppSettings::mouse_move_interval_ms, schema::u64(), Presence::defaulted},
     {"use_relative_coords", &AppSettings::use_relative_coords, schema::boolean(), Presence::defaulted},
     {"mcp_port", &AppSettings::mcp_port, schema::u16(), Presence::defaulted}}};

}  // namespace

// Changing a default hotkey also changes it for stored settings that lack the key.
std::string default_record_hotkey() { return "F9"; }
std::string default_play_hotkey() { return "F5"; }
std::string default_pause_hotkey() { return "F6"; }

// Equal to what parse_settings gives for "{}".
AppSettings default_settings() { return AppSettings{}; }

void write_settings(json::Writer& w, const AppSettings& s) { kSettings.write(w, s); }

std::string settings_to_json(const AppSettings& s) { return schema::text_of(kSettings, s, json::Layout::compact); }

std::string settings_pretty_text(const AppSettings& s) { return schema::text_of(kSettings, s, json::Layout::pretty); }

Result<AppSettings> read_settings(json::Reader& r) { return schema::read_at(kSettings, r); }
// A missing key is filled in, but a value of the wrong type fails the whole read; no partly read
// settings are returned.
Result<AppSettings> parse_settings(std::string_view text) { return schema::read_text(kSettings, text); }

}  // namespace velistra::storage
