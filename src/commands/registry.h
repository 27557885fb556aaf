#pragma once
// The registry of the page's commands and what a handler gets and gives:
// the call with its argument readers, the reply, and handle<id>(fn), by
// which each subject's register_*_commands fills the registry by the
// table's ids (app::register_all_commands calls them all).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "commands/command_table.h"
#include "core/error.h"

// Declared only: every command file includes this header, and most need
// neither the state, the shell nor the JSON library's definitions.
namespace velistra::platform {
struct Platform;
}
namespace velistra::shell {
class Shell;
}
namespace velistra::storage {
class DataFolder;
}
namespace velistra::state {
struct AppHandle;
struct AppState;
}  // namespace velistra::state

namespace velistra::commands {

using state::AppHandle;
using state::AppState;

// Every command the page may call, each once, in the table's order
// (commands/bridge_table.json, generated into commands/command_table.h).
inline std::span<const CommandSpec> command_table() { return kCommandTable; }
// Exact, case-sensitive match; null for any other name.
const CommandSpec* find_command(std::string_view name);

// A reply value as compact JSON text.
struct JsonReply {
  std::string text = "null";
};
JsonReply reply_null();
JsonReply reply_json(const nlohmann::ordered_json& value);
// Already written compact JSON (a record writer's output).
JsonReply reply_raw(std::string compact_json);

using CommandResult = Result<JsonReply>;

// A step's failure as the call's failure: its outermost message only.
inline CommandResult failure(const Error& e) { return std::unexpected(Error(e.message)); }
// Null for success, else the failure.
inline CommandResult reply_status(const Status& status) {
  if (!status) return failure(status.error());
  return reply_null();
}

// One call as a handler sees it. Argument readers give the bridge's texts:
//   missing key: "invalid args `K` for command `C`: command C missing required key K"
//   wrong type:  "invalid args `K` for command `C`: invalid type: <found>, expected <kind>"
//   out of range:"invalid args `K` for command `C`: invalid value: <found>, expected <kind>"
//   raw bytes:   "invalid args `K` for command `C`: command C expected a value for key K
//                 but the IPC call used a bytes payload"
class CommandCall {
 public:
  CommandCall(std::string command, nlohmann::json args, bool bytes_payload, std::string window_label,
              const AppHandle& app, shell::Shell& shell);
  CommandCall(CommandCall&&) noexcept;
  CommandCall& operator=(CommandCall&&) noexcept;
  ~CommandCall();

  std::string_view command() const { return command_; }
  const nlohmann::json& args() const;
  std::string_view window_label() const { return window_label_; }
  // The program as the handler reaches it; state, platform and storage are
  // its parts.
  const AppHandle& app() const;
  AppState& state() const;
  const platform::Platform& platform() const;
  const storage::DataFolder& storage() const;
  shell::Shell& shell() const { return *shell_; }

  // Handlers get their arguments already read (commands/command_args.h,
  // generated from the table); these are the readers it calls.
  // T: std::string, bool, double (any number), std::uint16_t, std::uint32_t,
  // std::uint64_t, std::int32_t, std::int64_t.
  template <class T>
  Result<T> arg(std::string_view key) const;
  // None when the key is missing or its value is null.
  template <class T>
  Result<std::optional<T>> optional_arg(std::string_view key) const;
  // The raw value of a required argument, while the call lives.
  Result<const nlohmann::json*> value(std::string_view key) const;
  // "invalid args `K` for command `C`: <reason>"
  Error arg_error(std::string_view key, std::string_view reason) const;

  // Into `out`: arg<T>, or optional_arg<T> for a std::optional<T>.
  template <class T>
  Status read(std::string_view key, T& out) const {
    auto got = read_as(key, static_cast<T*>(nullptr));
    if (!got) return std::unexpected(got.error());
    out = std::move(*got);
    return {};
  }
  // A record through its storage reader, whose failure becomes the reason.
  template <class T, class Reader>
  Status read(std::string_view key, T& out, Reader&& reader) const {
    auto raw = value(key);
    if (!raw) return std::unexpected(raw.error());
    auto got = reader(**raw);
    if (!got) return std::unexpected(arg_error(key, got.error().message));
    out = std::move(*got);
    return {};
  }

 private:
  template <class T>
  Result<T> read_as(std::string_view key, T*) const {
    return arg<T>(key);
  }
  template <class T>
  Result<std::optional<T>> read_as(std::string_view key, std::optional<T>*) const {
    return optional_arg<T>(key);
  }
  // The value at key, or the missing-key / bytes-payload failure.
  Result<const nlohmann::json*> lookup(std::string_view key) const;

  // The argument object and the handle, kept out of this header.
  struct Held;

  std::string command_;
  std::unique_ptr<Held> held_;
  bool bytes_payload_;
  std::string window_label_;
  shell::Shell* shell_;
};

using CommandHandler = std::function<CommandResult(CommandCall& call)>;

// The arguments of a command: ArgsFor<id>::type is its struct with a static
// read(call), or NoArgs. Every row has one (commands/command_args.h).
struct NoArgs {};
template <CommandId Id>
struct ArgsFor;
template <CommandId Id>
using ArgsOf = typename ArgsFor<Id>::type;

// The handler of row `Id`: fn(call) for a command without arguments, else
// fn(call, args) once its arguments have been read; a failed read is the
// answer and fn does not run.
template <CommandId Id, class F>
std::pair<CommandId, CommandHandler> handle(F fn) {
  using Args = ArgsOf<Id>;
  if constexpr (std::is_same_v<Args, NoArgs>) {
    return {Id, CommandHandler(std::move(fn))};
  } else {
    return {Id, [fn = std::move(fn)](CommandCall& call) -> CommandResult {
              auto args = Args::read(call);
              if (!args) return std::unexpected(args.error());
              return fn(call, *args);
            }};
  }
}

class CommandRegistry {
 public:
  // Fails for a name registered before.
  Status add(CommandId id, CommandHandler handler);
  // As above, and fails for a name outside the table.
  Status add(std::string_view name, CommandHandler handler);
  // Each pair as add(id, handler), in order, up to the first failure.
  Status add_all(std::initializer_list<std::pair<CommandId, CommandHandler>> handlers);
  const CommandHandler* find(std::string_view name) const;
  // Table names that have no handler yet, in table order.
  std::vector<std::string_view> missing() const;

 private:
  std::vector<CommandHandler> handlers_ = std::vector<CommandHandler>(kCommandTable.size());
};

}  // namespace velistra::commands
