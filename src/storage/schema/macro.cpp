#include "storage/schema/macro.h"

#include "storage/uuid.h"

namespace velistra::storage {

namespace {

using json::Content;
using json::Presence;
using json::RecordSpec;

const std::vector<std::string_view> kButtonNames = {"left", "right", "middle"};
const std::vector<std::string_view> kEventTags = {"key_down",   "key_up", "mouse_move", "mouse_down",
                                                  "mouse_up",   "scroll", "wait"};
constexpr std::string_view kEventExpecting = "internally tagged enum MacroEvent";

const RecordSpec kKeyDown{"struct variant MacroEvent::KeyDown",
                          "struct variant MacroEvent::KeyDown with 2 elements",
                          {{"delay"}, {"vk"}}};
const RecordSpec kKeyUp{"struct variant MacroEvent::KeyUp",
                        "struct variant MacroEvent::KeyUp with 2 elements",
                        {{"delay"}, {"vk"}}};
const RecordSpec kMouseMove{"struct variant MacroEvent::MouseMove",
                            "struct variant MacroEvent::MouseMove with 3 elements",
                            {{"delay"}, {"x"}, {"y"}}};
const RecordSpec kMouseDown{"struct variant MacroEvent::MouseDown",
                            "struct variant MacroEvent::MouseDown with 2 elements",
                            {{"delay"}, {"button"}}};
const RecordSpec kMouseUp{"struct variant MacroEvent::MouseUp",
                          "struct variant MacroEvent::MouseUp with 2 elements",
                          {{"delay"}, {"button"}}};
const RecordSpec kScroll{"struct variant MacroEvent::Scroll",
                         "struct variant MacroEvent::Scroll with 5 elements",
                         {{"delay"}, {"x"}, {"y"}, {"delta_x"}, {"delta_y"}}};
const RecordSpec kWait{"struct variant MacroEvent::Wait", "struct variant MacroEvent::Wait with 1 element",
                       {{"delay"}}};

const RecordSpec kMacroData{"struct MacroData",
                            "struct MacroData with 9 elements",
                            {{"version"},
                             {"id"},
                             {"name"},
                             {"description", Presence::defaulted},
                             {"created_at"},
                             {"updated_at"},
                             {"events"},
                             {"folder", Presence::defaulted},
                             {"coord_origin", Presence::defaulted}}};
const RecordSpec kMacroMeta{"struct MacroMeta",
                            "struct MacroMeta with 5 elements",
                            {{"id"}, {"name"}, {"event_count"}, {"updated_at"}, {"folder", Presence::defaulted}}};
const RecordSpec kMacroIndex{"struct MacroIndex", "struct MacroIndex with 2 elements", {{"version"}, {"entries"}}};

MouseButton button_from(const Content& c) {
  return static_cast<MouseButton>(json::content_unit_enum(c, kButtonNames));
}

// The variant's fields, from what the tag reading set aside.
MacroEvent decode_event(std::size_t tag, const Content& rest) {
  switch (tag) {
    case 0:
    case 1: {
      MacroEvent::KeyDown k;
      json::content_record(rest, tag == 0 ? kKeyDown : kKeyUp, [&](std::size_t i, const Content& v) {
        if (i == 0) k.delay = json::content_u64(v);
        else k.vk = json::content_u32(v);
      });
      if (tag == 0) return k;
      return MacroEvent::KeyUp{k.delay, k.vk};
    }
    case 2: {
      MacroEvent::MouseMove m;
      json::content_record(rest, kMouseMove, [&](std::size_t i, const Content& v) {
        if (i == 0) m.delay = json::content_u64(v);
        else if (i == 1) m.x = json::content_i32(v);
        else m.y = json::content_i32(v);
      });
      return m;
    }
    case 3:
    case 4: {
      MacroEvent::MouseDown b;
      json::content_record(rest, tag == 3 ? kMouseDown : kMouseUp, [&](std::size_t i, const Content& v) {
        if (i == 0) b.delay = json::content_u64(v);
        else b.button = button_from(v);
      });
      if (tag == 3) return b;
      return MacroEvent::MouseUp{b.delay, b.button};
    }
    case 5: {
      MacroEvent::Scroll s;
      json::content_record(rest, kScroll, [&](std::size_t i, const Content& v) {
        switch (i) {
          case 0: s.delay = json::content_u64(v); break;
          case 1: s.x = json::content_i32(v); break;
          case 2: s.y = json::content_i32(v); break;
          case 3: s.delta_x = json::content_i32(v); break;
          default: s.delta_y = json::content_i32(v); break;
        }
      });
      return s;
    }
    default: {
      MacroEvent::Wait w;
      json::content_record(rest, kWait, [&](std::size_t, const Content& v) { w.delay = json::content_u64(v); });
      return w;
    }
  }
}

MacroEvent read_event(json::Reader& r) {
  MacroEvent out;
  r.read_tagged(kEventExpecting, kEventTags,
                [&](std::size_t tag, Content& rest) { out = decode_event(tag, rest); });
  return out;
}

std::vector<MacroEvent> read_events(json::Reader& r) {
  std::vector<MacroEvent> out;
  r.read_list([&] { out.push_back(read_event(r)); });
  return out;
}

std::optional<std::string> read_opt_string(json::Reader& r) {
  if (r.read_null()) return std::nullopt;
  return r.read_string();
}

MacroMeta read_meta(json::Reader& r) {
  MacroMeta m;
  r.read_record(kMacroMeta, [&](std::size_t i) {
    switch (i) {
      case 0: m.id = r.read_string(); break;
      case 1: m.name = r.read_string(); break;
      case 2: m.event_count = r.read_u64(); break;
      case 3: m.updated_at = r.read_timestamp(); break;
      default: m.folder = read_opt_string(r); break;
    }
  });
  return m;
}

std::vector<MacroMeta> read_entries(json::Reader& r) {
  std::vector<MacroMeta> out;
  r.read_list([&] { out.push_back(read_meta(r)); });
  return out;
}

MacroIndex read_index(json::Reader& r) {
  MacroIndex idx;
  r.read_record(kMacroIndex, [&](std::size_t i) {
    if (i == 0) idx.version = r.read_u32();
    else idx.entries = read_entries(r);
  });
  return idx;
}

void write_opt_string(json::Writer& w, const std::optional<std::string>& s) {
  if (s) w.string(*s);
  else w.null();
}

template <class T>
Result<T> from_value(const nlohmann::json& value, bool object) {
  return json::catch_read<T>([&]() -> T {
    const Content c = Content::from_value(value);
    if (c.kind != (object ? Content::Kind::map : Content::Kind::seq)) {
      json::throw_invalid_type(json::describe(c), kEventExpecting);
    }
    Content rest;
    const std::size_t tag = json::content_tagged(c, kEventExpecting, kEventTags, rest);
    return decode_event(tag, rest);
  });
}

}  // namespace

std::string_view mouse_button_name(MouseButton b) { return kButtonNames[static_cast<std::size_t>(b)]; }

std::uint64_t MacroEvent::delay() const {
  return std::visit([](const auto& e) { return e.delay; }, value);
}

void MacroEvent::set_delay(std::uint64_t delay) {
  std::visit([delay](auto& e) { e.delay = delay; }, value);
}

std::string_view MacroEvent::type_name() const { return kEventTags[value.index()]; }

MacroData new_macro_data(std::string name) {
  MacroData m;
  m.version = 1;
  m.id = new_uuid_v4();
  m.name = std::move(name);
  m.created_at = utc_now();
  m.updated_at = m.created_at;
  return m;
}

MacroMeta macro_meta_from(const MacroData& macro) {
  return MacroMeta{macro.id, macro.name, macro.events.size(), macro.updated_at, macro.folder};
}

void write_mouse_button(json::Writer& w, MouseButton b) { w.string(mouse_button_name(b)); }

void write_macro_event(json::Writer& w, const MacroEvent& e) {
  w.begin_object();
  w.key("type");
  w.string(e.type_name());
  w.key("delay");
  w.u64(e.delay());
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, MacroEvent::KeyDown> || std::is_same_v<T, MacroEvent::KeyUp>) {
          w.key("vk");
          w.u64(v.vk);
        } else if constexpr (std::is_same_v<T, MacroEvent::MouseMove>) {
          w.key("x");
          w.i64(v.x);
          w.key("y");
          w.i64(v.y);
        } else if constexpr (std::is_same_v<T, MacroEvent::MouseDown> ||
                             std::is_same_v<T, MacroEvent::MouseUp>) {
          w.key("button");
          write_mouse_button(w, v.button);
        } else if constexpr (std::is_same_v<T, MacroEvent::Scroll>) {
          w.key("x");
          w.i64(v.x);
          w.key("y");
          w.i64(v.y);
          w.key("delta_x");
          w.i64(v.delta_x);
          w.key("delta_y");
          w.i64(v.delta_y);
        }
      },
      e.value);
  w.end_object();
}

void write_macro_data(json::Writer& w, const MacroData& m) {
  w.begin_object();
  w.key("version");
  w.u64(m.version);
  w.key("id");
  w.string(m.id);
  w.key("name");
  w.string(m.name);
  w.key("description");
  w.string(m.description);
  w.key("created_at");
  w.string(format_rfc3339(m.created_at));
  w.key("updated_at");
  w.string(format_rfc3339(m.updated_at));
  w.key("events");
  w.begin_array();
  for (const auto& e : m.events) write_macro_event(w, e);
  w.end_array();
  w.key("folder");
  write_opt_string(w, m.folder);
  w.key("coord_origin");
  if (m.coord_origin) {
    w.begin_array();
    w.i64(m.coord_origin->first);
    w.i64(m.coord_origin->second);
    w.end_array();
  } else {
    w.null();
  }
  w.end_object();
}

void write_macro_meta(json::Writer& w, const MacroMeta& m) {
  w.begin_object();
  w.key("id");
  w.string(m.id);
  w.key("name");
  w.string(m.name);
  w.key("event_count");
  w.u64(m.event_count);
  w.key("updated_at");
  w.string(format_rfc3339(m.updated_at));
  w.key("folder");
  write_opt_string(w, m.folder);
  w.end_object();
}

void write_macro_index(json::Writer& w, const MacroIndex& index) {
  w.begin_object();
  w.key("version");
  w.u64(index.version);
  w.key("entries");
  w.begin_array();
  for (const auto& e : index.entries) write_macro_meta(w, e);
  w.end_array();
  w.end_object();
}

std::string macro_data_to_json(const MacroData& m) {
  json::Writer w(json::Layout::compact);
  write_macro_data(w, m);
  return w.take();
}

std::string macro_data_pretty_text(const MacroData& m) {
  json::Writer w(json::Layout::pretty);
  write_macro_data(w, m);
  return w.take();
}

std::string macro_index_pretty_text(const MacroIndex& index) {
  json::Writer w(json::Layout::pretty);
  write_macro_index(w, index);
  return w.take();
}

std::string macro_meta_list_to_json(const std::vector<MacroMeta>& entries) {
  json::Writer w(json::Layout::compact);
  w.begin_array();
  for (const auto& e : entries) write_macro_meta(w, e);
  w.end_array();
  return w.take();
}

namespace detail {
MacroData read_macro_data(json::Reader& r) {
  MacroData m;
  r.read_record(kMacroData, [&](std::size_t i) {
    switch (i) {
      case 0: m.version = r.read_u32(); break;
      case 1: m.id = r.read_string(); break;
      case 2: m.name = r.read_string(); break;
      case 3: m.description = r.read_string(); break;
      case 4: m.created_at = r.read_timestamp(); break;
      case 5: m.updated_at = r.read_timestamp(); break;
      case 6: m.events = read_events(r); break;
      case 7: m.folder = read_opt_string(r); break;
      default:
        if (r.read_null()) m.coord_origin.reset();
        else m.coord_origin = r.read_i32_pair();
        break;
    }
  });
  return m;
}
}  // namespace detail

Result<MacroEvent> read_macro_event(json::Reader& r) {
  return json::catch_read<MacroEvent>([&] { return read_event(r); });
}
Result<std::vector<MacroEvent>> read_macro_events(json::Reader& r) {
  return json::catch_read<std::vector<MacroEvent>>([&] { return read_events(r); });
}
Result<MacroData> read_macro_data(json::Reader& r) {
  return json::catch_read<MacroData>([&] { return detail::read_macro_data(r); });
}
Result<std::vector<MacroData>> read_macro_list(json::Reader& r) {
  return json::catch_read<std::vector<MacroData>>([&] {
    std::vector<MacroData> out;
    r.read_list([&] { out.push_back(detail::read_macro_data(r)); });
    return out;
  });
}
Result<MacroMeta> read_macro_meta(json::Reader& r) {
  return json::catch_read<MacroMeta>([&] { return read_meta(r); });
}
Result<std::vector<MacroMeta>> read_macro_index_entries(json::Reader& r) {
  return json::catch_read<std::vector<MacroMeta>>([&] { return read_entries(r); });
}
Result<MacroIndex> read_macro_index(json::Reader& r) {
  return json::catch_read<MacroIndex>([&] { return read_index(r); });
}

Result<MacroData> parse_macro_data(std::string_view text) {
  return json::read_whole<MacroData>(text, [](json::Reader& r) { return detail::read_macro_data(r); });
}
Result<MacroIndex> parse_macro_index(std::string_view text) {
  return json::read_whole<MacroIndex>(text, [](json::Reader& r) { return read_index(r); });
}

Result<MacroEvent> macro_event_from_value_object(const nlohmann::json& object) {
  return from_value<MacroEvent>(object, true);
}
Result<MacroEvent> macro_event_from_value_array(const nlohmann::json& array) {
  return from_value<MacroEvent>(array, false);
}
Result<MacroEvent> macro_event_from_value(const nlohmann::json& value) {
  if (value.is_array()) return macro_event_from_value_array(value);
  return macro_event_from_value_object(value);
}

Result<MouseButton> match_mouse_button(std::string_view name) {
  for (std::size_t i = 0; i < kButtonNames.size(); ++i) {
    if (kButtonNames[i] == name) return static_cast<MouseButton>(i);
  }
  return fail(json::unknown_variant_text(name, kButtonNames));
}

}  // namespace velistra::storage
