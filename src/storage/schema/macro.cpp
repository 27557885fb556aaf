/*
 * Defines the JSON form of macros, their events and the macro index, and builds new macros and
 * index entries. The constants build on each other from the bottom up: button names, event
 * variants, the tagged event, the macro, then the index with its entries. Writers and readers are
 * thin calls into these constants, so a change of format belongs in the declarations. Reads throw
 * inside the schema code, and the outermost read_at, read_text or catch_read turns that into an
 * Error.
 */
#include "storage/schema/macro.h"

#include "storage/schema/fields.h"
#include "storage/uuid.h"

namespace velistra::storage {

namespace {

using json::Content;
using json::Presence;
using Ev = MacroEvent;

// The position is the enumerator's value: "middle" is read as index 2 and cast to MouseButton, and
// writing indexes back. The codec below keeps a reference to this vector, so it must be a lasting
// object, not a temporary.
const std::vector<std::string_view> kButtonNames = {"left", "right", "middle"};
const schema::Codec<MouseButton> kButton = schema::unit_enum<MouseButton>(kButtonNames);

// The variants' fields; every variant starts with its delay.
const schema::Record<Ev::KeyDown> kKeyDown{
    "struct variant MacroEvent::KeyDown",
    {{"delay", &Ev::KeyDown::delay, schema::u64()}, {"vk", &Ev::KeyDown::vk, schema::u32()}}};
const schema::Record<Ev::KeyUp> kKeyUp{
    "struct variant MacroEvent::KeyUp",
    {{"delay", &Ev::KeyUp::delay, schema::u64()}, {"vk", &Ev::KeyUp::vk, schema::u32()}}};
const schema::Record<Ev::MouseMove> kMouseMove{"struct variant MacroEvent::MouseMove",
                                               {{"delay", &Ev::MouseMove::delay, schema::u64()},
                                                {"x", &Ev::MouseMove::x, schema::i32()},
                                                {"y", &Ev::MouseMove::y, schema::i32()}}};
// The fields of a variant are filled from parsed content, since Tagged::read hands over what is
// left of the object once the tag is known. Their codecs therefore need a `from`; with one that
// lacks it, such as u16 or a list, the read would end in std::bad_function_call.
const schema::Record<Ev::MouseDown> kMouseDown{
    "struct variant MacroEvent::MouseDown",
    {{"delay", &Ev::MouseDown::delay, schema::u64()}, {"button", &Ev::MouseDown::button, kButton}}};
const schema::Record<Ev::MouseUp> kMouseUp{
    "struct variant MacroEvent::MouseUp",
    {{"delay", &Ev::MouseUp::delay, schema::u64()}, {"button", &Ev::MouseUp::button, kButton}}};
const schema::Record<Ev::Scroll> kScroll{"struct variant MacroEvent::Scroll",
                                         {{"delay", &Ev::Scroll::delay, schema::u64()},
                                          {"x", &Ev::Scroll::x, schema::i32()},
                                          {"y", &Ev::Scroll::y, schema::i32()},
                                          {"delta_x", &Ev::Scroll::delta_x, schema::i32()},
                                          {"delta_y", &Ev::Scroll::delta_y, schema::i32()}}};
// A pause without input of its own: the delay is its whole content.
const schema::Record<Ev::Wait> kWait{"struct variant MacroEvent::Wait", {{"delay", &Ev::Wait::delay, schema::u64()}}};

// In the order of MacroEvent::Variant.
const schema::Tagged<MacroEvent> kEvent{"internally tagged enum MacroEvent",
                                        {{"key_down", kKeyDown},
                                         {"key_up", kKeyUp},
                                         {"mouse_move", kMouseMove},
                                         {"mouse_down", kMouseDown},
                                         {"mouse_up", kMouseUp},
                                         {"scroll", kScroll},
                                         {"wait", kWait}}};
// Reads and writes events through kEvent. {"type": "key_down", "delay": 5, "vk": 65} finds tag 0,
// so kKeyDown fills the remaining two fields.
const schema::Codec<std::vector<MacroEvent>> kEvents = schema::list(kEvent.codec());

// Read from text alone, as the codecs for events and coord_origin have no `from`. A defaulted key
// may be missing and then keeps the value of a fresh MacroData, which lets files without
// description, folder or coord_origin load. Writing puts out every key, with null for an empty
// folder or coord_origin.
const schema::Record<MacroData> kMacroData{
    "struct MacroData",
    {{"version", &MacroData::version, schema::u32()},
     {"id", &MacroData::id, schema::string()},
     {"name", &MacroData::name, schema::string()},
     {"description", &MacroData::description, schema::string(), Presence::defaulted},
     {"created_at", &MacroData::created_at, schema::timestamp()},
     {"updated_at", &MacroData::updated_at, schema::timestamp()},
     {"events", &MacroData::events, kEvents},
     {"folder", &MacroData::folder, schema::optional(schema::string()), Presence::defaulted},
     {"coord_origin", &MacroData::coord_origin, schema::optional(schema::i32_pair()), Presence::defaulted}}};
const schema::Codec<std::vector<MacroData>> kMacroList = schema::list(kMacroData.codec());

// The short form of a macro for the index; macro_meta_from fills it, and its member order must
// match.
const schema::Record<MacroMeta> kMacroMeta{
    "struct MacroMeta",
    {{"id", &MacroMeta::id, schema::string()},
     {"name", &MacroMeta::name, schema::string()},
     {"event_count", &MacroMeta::event_count, schema::u64()},
     {"updated_at", &MacroMeta::updated_at, schema::timestamp()},
     {"folder", &MacroMeta::folder, schema::optional(schema::string()), Presence::defaulted}}};
const schema::Codec<std::vector<MacroMeta>> kEntries = schema::list(kMacroMeta.codec());

const schema::Record<MacroIndex> kMacroIndex{
    "struct MacroIndex",
    {{"version", &MacroIndex::version, schema::u32()}, {"entries", &MacroIndex::entries, kEntries}}};

// A parsed "event" argument of the one form asked for.
Result<MacroEvent> event_from_value(const nlohmann::json& value, Content::Kind form) {
  return json::catch_read<MacroEvent>([&] {
    const Content c = Content::from_value(value);
    // Checked before kEvent.from, so that the form not asked for ends as a wrong-type failure
    // naming what was found and what was expected. The conversion and this throw both sit inside
    // catch_read and reach the caller as an Error.
    if (c.kind != form) json::throw_invalid_type(json::describe(c), kEvent.expecting());
    return kEvent.from(c);
  });
}

}  // namespace

std::string_view mouse_button_name(MouseButton b) { return kButtonNames[static_cast<std::size_t>(b)]; }

// Compiles only while every variant has a delay member, so a new kind of event needs one too.
std::uint64_t MacroEvent::delay() const {
  return std::visit([](const auto& e) { return e.delay; }, value);
}

// Looks the tag up by the variant's index, which is why kEvent's list must keep the order of
// MacroEvent::Variant. With two entries swapped, events would be named wrongly.
std::string_view MacroEvent::type_name() const { return kEvent.tag_of(*this); }

MacroData new_macro_data(std::string name) {
  MacroData m;
  m.version = 1;
  m.id = new_uuid_v4();
  m.name = std::move(name);
  m.created_at = utc_now();
  // Copied, not taken from the clock again, so a new macro has two equal times.
  m.updated_at = m.created_at;
  return m;
}

// The event count is derived here, so an index entry goes stale when the macro's events change and
// has to be made anew. A macro with three events gives event_count 3; the description is left out.
MacroMeta macro_meta_from(const MacroData& macro) {
  return MacroMeta{macro.id, macro.name, macro.events.size(), macro.updated_at, macro.folder};
}

void write_macro_event(json::Writer& w, const MacroEvent& e) { kEvent.write(w, e); }
void write_macro_data(json::Writer& w, const MacroData& m) { kMacroData.write(w, m); }
void write_macro_meta(json::Writer& w, const MacroMeta& m) { kMacroMeta.write(w, m); }
void write_macro_index(json::Writer& w, const MacroIndex& index) { kMacroIndex.write(w, index); }

std::string macro_data_to_json(const MacroData& m) { return schema::text_of(kMacroData, m, json::Layout::compact); }
std::string macro_data_pretty_text(const MacroData& m) { return schema::text_of(kMacroData, m, json::Layout::pretty); }
std::string macro_index_pretty_text(const MacroIndex& index) {
  return schema::text_of(kMacroIndex, index, json::Layout::pretty);
}
std::string macro_meta_list_to_json(const std::vector<MacroMeta>& entries) {
  return schema::text_of(kEntries, entries, json::Layout::compact);
}

namespace detail {
// The throwing form, for use inside a larger read such as the backup's macro list. Call it where
// an outer catch_read or one of the schema helpers catches the failure.
MacroData read_macro_data(json::Reader& r) { return kMacroData.read(r); }
}  // namespace detail

// These readers start at the reader's current position and leave the text after the value to the
// caller.
Result<MacroEvent> read_macro_event(json::Reader& r) { return schema::read_at(kEvent, r); }
Result<std::vector<MacroEvent>> read_macro_events(json::Reader& r) { return schema::read_at(kEvents, r); }
Result<MacroData> read_macro_data(json::Reader& r) { return schema::read_at(kMacroData, r); }
Result<std::vector<MacroData>> read_macro_list(json::Reader& r) { return schema::read_at(kMacroList, r); }
Result<MacroMeta> read_macro_meta(json::Reader& r) { return schema::read_at(kMacroMeta, r); }
Result<std::vector<MacroMeta>> read_macro_index_entries(json::Reader& r) { return schema::read_at(kEntries, r); }
Result<MacroIndex> read_macro_index(json::Reader& r) { return schema::read_at(kMacroIndex, r); }

// For whole files: after the value nothing but whitespace may follow.
Result<MacroData> parse_macro_data(std::string_view text) { return schema::read_text(kMacroData, text); }
Result<MacroIndex> parse_macro_index(std::string_view text) { return schema::read_text(kMacroIndex, text); }

Result<MacroEvent> macro_event_from_value_object(const nlohmann::json& object) {
  return event_from_value(object, Content::Kind::map);
}
Result<MacroEvent> macro_event_from_value_array(const nlohmann::json& array) {
  return event_from_value(array, Content::Kind::seq);
}
Result<MacroEvent> macro_event_from_value(const nlohmann::json& value) {
  // A value that is neither array nor object, such as 5, takes the object path and fails there
  // with the wrong-type error.
  if (value.is_array()) return macro_event_from_value_array(value);
  return macro_event_from_value_object(value);
}

}  // namespace velistra::storage
