#pragma once
// The native side's settings ("settings.json"); every key has a default.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/json/reader.h"
#include "storage/json/writer.h"

namespace velistra::storage {

std::string default_record_hotkey();  // "F9"
std::string default_play_hotkey();    // "F5"
std::string default_pause_hotkey();   // "F6"

struct AppSettings {
  std::string record_hotkey = default_record_hotkey();
  std::string play_hotkey = default_play_hotkey();
  std::string pause_hotkey = default_pause_hotkey();
  double find_image_threshold = 0.85;
  std::uint64_t mouse_move_interval_ms = 0;
  bool use_relative_coords = false;
  std::uint16_t mcp_port = 39000;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

AppSettings default_settings();

void write_settings(json::Writer& w, const AppSettings& s);
// Compact text ("get_settings").
std::string settings_to_json(const AppSettings& s);
// The settings file's text.
std::string settings_pretty_text(const AppSettings& s);

Result<AppSettings> read_settings(json::Reader& r);
Result<AppSettings> parse_settings(std::string_view text);

}  // namespace velistra::storage
