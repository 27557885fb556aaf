#pragma once
// Macros: the recorded input events, one stored macro, its index entry and the
// macro index, with their JSON writers and readers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "storage/json/reader.h"
#include "storage/json/writer.h"
#include "storage/schema/timestamp.h"

namespace velistra::storage {

enum class MouseButton : std::uint8_t { Left, Right, Middle };
// "left", "right", "middle"
std::string_view mouse_button_name(MouseButton b);

// The variants of MacroEvent (declared outside it so that their default
// member initialisers are usable inside it).
namespace macro_event {
struct KeyDown {
  std::uint64_t delay = 0;
  std::uint32_t vk = 0;
  friend bool operator==(const KeyDown&, const KeyDown&) = default;
};
struct KeyUp {
  std::uint64_t delay = 0;
  std::uint32_t vk = 0;
  friend bool operator==(const KeyUp&, const KeyUp&) = default;
};
struct MouseMove {
  std::uint64_t delay = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const MouseMove&, const MouseMove&) = default;
};
struct MouseDown {
  std::uint64_t delay = 0;
  MouseButton button = MouseButton::Left;
  friend bool operator==(const MouseDown&, const MouseDown&) = default;
};
struct MouseUp {
  std::uint64_t delay = 0;
  MouseButton button = MouseButton::Left;
  friend bool operator==(const MouseUp&, const MouseUp&) = default;
};
struct Scroll {
  std::uint64_t delay = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t delta_x = 0;
  std::int32_t delta_y = 0;
  friend bool operator==(const Scroll&, const Scroll&) = default;
};
struct Wait {
  std::uint64_t delay = 0;
  friend bool operator==(const Wait&, const Wait&) = default;
};
}  // namespace macro_event

// One input event and the milliseconds that pass before it.
struct MacroEvent {
  using KeyDown = macro_event::KeyDown;
  using KeyUp = macro_event::KeyUp;
  using MouseMove = macro_event::MouseMove;
  using MouseDown = macro_event::MouseDown;
  using MouseUp = macro_event::MouseUp;
  using Scroll = macro_event::Scroll;
  using Wait = macro_event::Wait;
  // In declaration order; the index is the variant's number.
  using Variant = std::variant<KeyDown, KeyUp, MouseMove, MouseDown, MouseUp, Scroll, Wait>;

  Variant value;

  MacroEvent() = default;
  template <class V>
  requires std::is_constructible_v<Variant, V&&> MacroEvent(V&& v)
      : value(std::forward<V>(v)) {}  // NOLINT: implicit by design

  std::uint64_t delay() const;
  // "key_down", "key_up", "mouse_move", "mouse_down", "mouse_up", "scroll", "wait"
  std::string_view type_name() const;

  friend bool operator==(const MacroEvent&, const MacroEvent&) = default;
};

struct MacroData {
  std::uint32_t version = 1;
  std::string id;
  std::string name;
  std::string description;
  Timestamp created_at;
  Timestamp updated_at;
  std::vector<MacroEvent> events;
  std::optional<std::string> folder;
  // [left, top] of the window the positions are tied to.
  std::optional<std::pair<std::int32_t, std::int32_t>> coord_origin;

  friend bool operator==(const MacroData&, const MacroData&) = default;
};

struct MacroMeta {
  std::string id;
  std::string name;
  std::uint64_t event_count = 0;
  Timestamp updated_at;
  std::optional<std::string> folder;

  friend bool operator==(const MacroMeta&, const MacroMeta&) = default;
};

struct MacroIndex {
  std::uint32_t version = 1;
  std::vector<MacroMeta> entries;  // newest updated_at first

  friend bool operator==(const MacroIndex&, const MacroIndex&) = default;
};

// Version 1, a fresh id, the name as given, empty description, no events,
// created_at == updated_at == now, no folder, no origin.
MacroData new_macro_data(std::string name);
MacroMeta macro_meta_from(const MacroData& macro);

// Writers: append at the writer's position in its layout.
void write_macro_event(json::Writer& w, const MacroEvent& e);
void write_macro_data(json::Writer& w, const MacroData& m);
void write_macro_meta(json::Writer& w, const MacroMeta& m);
void write_macro_index(json::Writer& w, const MacroIndex& index);

// Compact text of a macro (UI command results).
std::string macro_data_to_json(const MacroData& m);
// Whole-file texts in the pretty layout.
std::string macro_data_pretty_text(const MacroData& m);
std::string macro_index_pretty_text(const MacroIndex& index);
// Compact JSON array of index entries (the listing's answer).
std::string macro_meta_list_to_json(const std::vector<MacroMeta>& entries);

// Readers at a reader's position.
Result<MacroEvent> read_macro_event(json::Reader& r);
Result<std::vector<MacroEvent>> read_macro_events(json::Reader& r);
Result<MacroData> read_macro_data(json::Reader& r);
Result<std::vector<MacroData>> read_macro_list(json::Reader& r);
Result<MacroMeta> read_macro_meta(json::Reader& r);
Result<std::vector<MacroMeta>> read_macro_index_entries(json::Reader& r);
Result<MacroIndex> read_macro_index(json::Reader& r);

// Whole texts: one value, then only whitespace.
Result<MacroData> parse_macro_data(std::string_view text);
Result<MacroIndex> parse_macro_index(std::string_view text);

// From an already parsed value (the "event" argument of the event commands);
// failure texts carry no place.
Result<MacroEvent> macro_event_from_value(const nlohmann::json& value);
Result<MacroEvent> macro_event_from_value_object(const nlohmann::json& object);
Result<MacroEvent> macro_event_from_value_array(const nlohmann::json& array);

namespace detail {
// Throwing steps shared by the readers of records that hold macros.
MacroData read_macro_data(json::Reader& r);
}  // namespace detail

}  // namespace velistra::storage
