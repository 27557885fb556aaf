/*
 * Finds commands in the fixed table, stores one handler per row, and turns the JSON arguments of a
 * call into C++ values or exact error texts. A table row's position serves as its CommandId and as
 * its index into the handler list, which ties name lookup, registration and dispatch together. On
 * the argument side, the readers go through lookup, which separates a bytes payload, a missing key
 * and a found value; convert then checks the kind and range, and arg_error wraps the reason with
 * key and command.
 */
#include "commands/registry.h"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "state/app_state.h"
#include "storage/json/content.h"

namespace velistra::commands {

namespace {

using storage::json::describe_json_value;

std::string invalid_type(const nlohmann::json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected);
}
std::string invalid_value(const nlohmann::json& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(v), expected);
}

// The kind names used in error texts. A type without a branch here does not compile in convert,
// which needs the result as a constant.
template <class T>
constexpr std::string_view kind_name() {
  if constexpr (std::is_same_v<T, std::string>)
    return "a string";
  else if constexpr (std::is_same_v<T, bool>)
    return "a boolean";
  else if constexpr (std::is_same_v<T, double>)
    return "f64";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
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
    // Integers pass as well, so 2 is read as 2.0.
    if (!v.is_number()) return std::unexpected(invalid_type(v, kind));
    return v.get<double>();
  } else {
    // The unsigned test comes first because is_number_integer is also true for unsigned values,
    // and reading a huge one as int64 would change it. For u16, 65535 passes and 70000 is an
    // invalid value.
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(invalid_value(v, kind));
      return static_cast<T>(u);
    }
    // Reached by integers stored as signed: negatives from parsed text, or any signed value set
    // from C++. For u16, -1 is an invalid value, not an invalid type.
    if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (i < 0) return std::unexpected(invalid_value(v, kind));
        // The cast keeps the value, since negatives were refused just above; without that test -1
        // would become a huge number.
        if (static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max())
          return std::unexpected(invalid_value(v, kind));
      } else {
        if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
          return std::unexpected(invalid_value(v, kind));
      }
      return static_cast<T>(i);
    }
    // Fractional numbers end here too: 3.0 is stored as a float, so an integer argument refuses it
    // by type even though its value is whole.
    return std::unexpected(invalid_type(v, kind));
  }
}

}  // namespace

const CommandSpec* find_command(std::string_view name) {
  // Anything shorter or longer than every name is unknown without a compare.
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
  // The result points into kCommandTable itself, not at a copy; add and find subtract the table's
  // start from it to get the row index.
  for (const auto& spec : kCommandTable)
    if (spec.name == name) return &spec;
  return nullptr;
}

// An empty initializer leaves JsonReply's default text, which is already null.
JsonReply reply_null() { return {}; }
JsonReply reply_json(const nlohmann::ordered_json& value) { return {value.dump()}; }
JsonReply reply_raw(std::string compact_json) { return {std::move(compact_json)}; }

// Lives on the heap behind a unique_ptr, so the header needs only forward declarations, and
// pointers handed out by lookup stay valid when the call object is moved.
struct CommandCall::Held {
  nlohmann::json args;
  AppHandle app;
};

// The arguments and the app handle are stored in the call, but the shell is kept as a bare pointer
// and must outlive it.
CommandCall::CommandCall(std::string command, nlohmann::json args, bool bytes_payload, std::string window_label,
                         const AppHandle& app, shell::Shell& shell)
    : command_(std::move(command)),
      held_(std::make_unique<Held>(Held{std::move(args), app})),
      bytes_payload_(bytes_payload),
      window_label_(std::move(window_label)),
      shell_(&shell) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Held to
// delete it. A moved-from call has no Held, so its args, app and argument readers must not be
// used.
CommandCall::CommandCall(CommandCall&&) noexcept = default;
CommandCall& CommandCall::operator=(CommandCall&&) noexcept = default;
CommandCall::~CommandCall() = default;

const nlohmann::json& CommandCall::args() const { return held_->args; }
const AppHandle& CommandCall::app() const { return held_->app; }
AppState& CommandCall::state() const { return held_->app.state; }
const platform::Platform& CommandCall::platform() const { return held_->app.platform; }
const storage::DataFolder& CommandCall::storage() const { return held_->app.storage; }

Error CommandCall::arg_error(std::string_view key, std::string_view reason) const {
  return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

// Three outcomes: an error for a bytes payload, a null pointer when the key is absent or the
// arguments are no object, else a pointer into the held arguments. A key present with JSON null
// gives a non-null pointer, which lets callers tell it from a missing one.
Result<const nlohmann::json*> CommandCall::lookup(std::string_view key) const {
  if (bytes_payload_)
    return std::unexpected(arg_error(
        key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key)));
  const auto& args = held_->args;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  return nullptr;
}

// A JSON null counts as present, so it fails in convert as an invalid type rather than as a
// missing key.
template <class T>
Result<T> CommandCall::arg(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(found.error());
  if (*found == nullptr)
    return std::unexpected(arg_error(key, fmt::format("command {} missing required key {}", command_, key)));
  auto converted = convert<T>(**found);
  if (!converted) return std::unexpected(arg_error(key, converted.error()));
  return std::move(*converted);
}

// Only absence and null give an empty optional; a value of the wrong type or range is still an
// error.
template <class T>
Result<std::optional<T>> CommandCall::optional_arg(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(found.error());
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
  auto converted = convert<T>(**found);
  if (!converted) return std::unexpected(arg_error(key, converted.error()));
  return std::optional<T>(std::move(*converted));
}

Result<const nlohmann::json*> CommandCall::value(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(found.error());
  if (*found == nullptr)
    return std::unexpected(arg_error(key, fmt::format("command {} missing required key {}", command_, key)));
  return *found;
}

// The reader templates are defined in this file only, so each usable type must be instantiated
// here or its callers fail to link. A new type needs a line below and a branch in kind_name.
#define VELISTRA_ARG_TYPE(T)                                      \
  template Result<T> CommandCall::arg<T>(std::string_view) const; \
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

Status CommandRegistry::add(CommandId id, CommandHandler handler) {
  auto name = command_spec(id).name;
  auto& slot = handlers_[static_cast<std::size_t>(id)];
  // Checked before the slot is written, so a second registration leaves the first handler in
  // place.
  if (slot) return fail(fmt::format("command `{}` is registered twice", name));
  if (!handler) return fail(fmt::format("command `{}` has an empty handler", name));
  slot = std::move(handler);
  return {};
}

Status CommandRegistry::add(std::string_view name, CommandHandler handler) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return fail(fmt::format("command `{}` is not in the command table", name));
  // The row's distance from the table's start is its id, which holds only while the enum and the
  // table share one order.
  return add(static_cast<CommandId>(spec - kCommandTable.data()), std::move(handler));
}

Status CommandRegistry::add_all(std::initializer_list<std::pair<CommandId, CommandHandler>> handlers) {
  for (const auto& [id, handler] : handlers) {
    // Elements of an initializer_list are const, so the handler is copied. Handlers added before a
    // failure stay registered.
    if (auto added = add(id, handler); !added) return added;
  }
  return {};
}

const CommandHandler* CommandRegistry::find(std::string_view name) const {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return nullptr;
  const auto& slot = handlers_[static_cast<std::size_t>(spec - kCommandTable.data())];
  // Null covers both an unknown name and a known one without a handler. The pointer refers to the
  // registry's own slot.
  return slot ? &slot : nullptr;
}

std::vector<std::string_view> CommandRegistry::missing() const {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < kCommandTable.size(); ++i)
    if (!handlers_[i]) out.push_back(kCommandTable[i].name);
  return out;
}

}  // namespace velistra::commands
