/*
 * Keeps the fixed table of command names and turns a call's JSON arguments into typed C++ values.
 * A name is resolved to its table entry by find_command, and the entry's position in the table
 * also picks its handler slot in the registry. When a handler asks for a typed argument, lookup
 * finds the raw JSON value, convert checks and converts it, and arg_error puts the key and the
 * command name around the reason for a failure.
 */
#include "commands/command.h"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "storage/json/writer.h"

namespace velistra::commands {

namespace {

// The length is written out: an entry too many fails to compile, but one too few leaves a
// value-initialized entry at the end.
constexpr std::array<CommandSpec, 69> kCommands{{
    // recording
    {"start_recording", false},
    {"stop_recording_pending", false},
    {"stop_recording", false},
    {"cancel_recording", false},
    {"pause_recording", false},
    {"resume_recording", false},
    {"is_recording", false},
    {"is_recording_paused", false},
    // playback
    {"start_playback", false},
    {"stop_playback", false},
    {"pause_playback", false},
    {"resume_playback", false},
    {"is_playing", false},
    // macro library and events
    {"list_macros", false},
    {"load_macro", false},
    {"delete_macro", false},
    {"rename_macro", false},
    {"set_macro_description", false},
    {"set_macro_folder", false},
    {"duplicate_macro", false},
    {"update_macro_event", false},
    {"insert_macro_event", false},
    {"move_macro_event", false},
    {"delete_macro_event", false},
    {"delete_macro_events_range", false},
    {"macro_to_script", false},
    // scripts
    {"list_scripts", false},
    {"load_script", false},
    {"save_script", false},
    {"update_script", false},
    {"delete_script", false},
    {"duplicate_script", false},
    {"set_script_folder", false},
    {"validate_script", false},
    {"run_script", false},
    {"stop_script", false},
    {"pause_script", false},
    {"resume_script", false},
    {"is_script_running", false},
    // template images
    {"list_images", false},
    {"save_image_region", false},
    {"delete_image", false},
    {"set_find_image_threshold", false},
    {"capture_screen_base64", true},
    {"get_image_base64", true},
    // schedules
    {"list_schedules", false},
    {"create_schedule", false},
    {"set_schedule_enabled", false},
    {"delete_schedule", false},
    // settings
    {"get_settings", false},
    {"set_record_hotkey", false},
    {"set_play_hotkey", false},
    {"set_pause_hotkey", false},
    {"set_mouse_move_interval", false},
    {"set_relative_coords_mode", false},
    {"set_mcp_port", false},
    // execution log
    {"add_log_entry", false},
    {"list_log_entries", false},
    {"clear_log_entries", false},
    {"take_run_status", false},
    // backup
    {"export_data", false},
    {"import_data", false},
    // mini player
    {"open_mini_player", false},
    {"close_mini_player", false},
    {"start_mini_player_drag", false},
    // the shell's own
    {"get_mcp_token", true},
    {"check_platform_setup", true},
    {"get_cursor_pos", true},
    {"open_accessibility_settings", true},
}};

// Names are 10 to 27 bytes long; anything else is unknown without a compare.
constexpr std::size_t kShortestName = 10;
// A command whose name falls outside these bounds is not found until they are widened. The present
// limits are set by names such as is_playing (10) and open_accessibility_settings (27).
constexpr std::size_t kLongestName = 27;

std::string float_text(double d) { return storage::json::format_f64(d); }

// For a value of the wrong JSON kind; a number of the right kind that does not fit goes to
// invalid_value. For u16, true gives "invalid type: boolean `true`, expected u16" and 70000 gives
// "invalid value: integer `70000`, expected u16".
std::string invalid_type(const nlohmann::json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected);
}
std::string invalid_value(const nlohmann::json& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(v), expected);
}

// There is no fallback branch: convert needs the result as a constant, so a type not listed here
// fails to compile.
template <class T>
constexpr std::string_view kind_name() {
  if constexpr (std::is_same_v<T, std::string>) return "a string";
  else if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (std::is_same_v<T, double>) return "f64";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
}

// Converts one JSON value; the failure is the reason part of the argument text.
template <class T>
std::expected<T, std::string> convert(const nlohmann::json& v) {
  constexpr auto kind = kind_name<T>();
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, kind));
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(v, kind));
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!v.is_number()) return std::unexpected(invalid_type(v, kind));
    return v.get<double>();
  } else {
    // Tested before is_number_integer, which is also true for unsigned values: read as int64, one
    // above that range would change its value. A float such as 3.0 matches neither branch and is
    // refused as an invalid type, while the f64 branch above takes integers too.
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(invalid_value(v, kind));
      return static_cast<T>(u);
    }
    // Usually a negative number, but JSON built from a signed C++ integer can be positive here, so
    // the upper bound is checked as well. For u32, -1 is an invalid value, not an invalid type.
    if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (i < 0) return std::unexpected(invalid_value(v, kind));
        if (static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max())
          return std::unexpected(invalid_value(v, kind));
      } else {
        if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
          return std::unexpected(invalid_value(v, kind));
      }
      return static_cast<T>(i);
    }
    return std::unexpected(invalid_type(v, kind));
  }
}

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

// The result points into the static table, so it stays valid for the whole run, and the registry
// can subtract the table's start from it to get an index.
const CommandSpec* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const auto& spec : kCommands)
    if (spec.name == name) return &spec;
  return nullptr;
}

JsonReply reply_null() { return {}; }
JsonReply reply_json(const nlohmann::ordered_json& value) { return {value.dump()}; }
// The text is passed on without being parsed, so the caller must supply one complete JSON value.
JsonReply reply_raw(std::string compact_json) { return {std::move(compact_json)}; }

std::string describe_json_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(v.get<double>()));
    case nlohmann::json::value_t::string: return "string " + storage::json::debug_string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::array: return "sequence";
    default: return "bytes";
  }
}

CommandCall::CommandCall(std::string command, nlohmann::json args, bool bytes_payload,
                         std::string window_label, AppHandle app, shell::Shell& shell)
    : command_(std::move(command)),
      args_(std::move(args)),
      bytes_payload_(bytes_payload),
      window_label_(std::move(window_label)),
      app_(app),
      shell_(shell) {}

Error CommandCall::arg_error(std::string_view key, std::string_view reason) const {
  return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

// Has three outcomes: an error when the call carried a bytes payload, a null pointer when the key
// is absent or the arguments are not an object, and otherwise a pointer into args_, which lives no
// longer than the call.
Result<const nlohmann::json*> CommandCall::lookup(std::string_view key) const {
  if (bytes_payload_)
    return std::unexpected(arg_error(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                         command_, key)));
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return &*it;
  }
  return nullptr;
}

template <class T>
Result<T> CommandCall::arg(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(found.error());
  // Only an absent key counts as missing. An explicit null goes on to convert, which refuses it
  // with "invalid type: null".
  if (*found == nullptr)
    return std::unexpected(
        arg_error(key, fmt::format("command {} missing required key {}", command_, key)));
  auto converted = convert<T>(**found);
  if (!converted) return std::unexpected(arg_error(key, converted.error()));
  return std::move(*converted);
}

template <class T>
Result<std::optional<T>> CommandCall::optional_arg(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(found.error());
  // An absent key and an explicit null both mean no value; a value of the wrong type is still an
  // error, not an empty optional.
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
  auto converted = convert<T>(**found);
  if (!converted) return std::unexpected(arg_error(key, converted.error()));
  return std::optional<T>(std::move(*converted));
}

// Gives a copy of the raw value with no type check, so an explicit null is returned as a value.
Result<nlohmann::json> CommandCall::value(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(found.error());
  if (*found == nullptr)
    return std::unexpected(
        arg_error(key, fmt::format("command {} missing required key {}", command_, key)));
  return **found;
}

// The two templates are defined in this source file, so other files can link only against the
// types instantiated here. A new type needs a line below and branches in kind_name and, unless it
// is an integer, convert.
#define VELISTRA_ARG_TYPE(T)                                                   \
  template Result<T> CommandCall::arg<T>(std::string_view) const;              \
  template Result<std::optional<T>> CommandCall::optional_arg<T>(std::string_view) const;
VELISTRA_ARG_TYPE(std::string)
VELISTRA_ARG_TYPE(bool)
VELISTRA_ARG_TYPE(double)
VELISTRA_ARG_TYPE(std::uint16_t)
VELISTRA_ARG_TYPE(std::uint32_t)
VELISTRA_ARG_TYPE(std::uint64_t)
VELISTRA_ARG_TYPE(std::int32_t)
VELISTRA_ARG_TYPE(std::int64_t)
#undef VELISTRA_ARG_TYPE

Status CommandRegistry::add(std::string_view name, CommandHandler handler) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return fail(fmt::format("command `{}` is not in the command table", name));
  // The entry's distance from the table's start is the slot: start_playback follows the eight
  // recording commands and so uses slot 8.
  auto& slot = handlers_[static_cast<std::size_t>(spec - kCommands.data())];
  // A second registration fails and leaves the first handler in place; an empty handler leaves the
  // slot unfilled, so missing still lists the command.
  if (slot) return fail(fmt::format("command `{}` is registered twice", name));
  if (!handler) return fail(fmt::format("command `{}` has an empty handler", name));
  slot = std::move(handler);
  return {};
}

// Null covers both a name outside the table and a known command that has no handler yet. The
// pointer refers to the registry's own slot.
const CommandHandler* CommandRegistry::find(std::string_view name) const {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return nullptr;
  const auto& slot = handlers_[static_cast<std::size_t>(spec - kCommands.data())];
  return slot ? &slot : nullptr;
}

std::vector<std::string_view> CommandRegistry::missing() const {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < kCommands.size(); ++i)
    if (!handlers_[i]) out.push_back(kCommands[i].name);
  return out;
}

}  // namespace velistra::commands
