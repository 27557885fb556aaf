#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "commands/kinds.h"
#include "script/executor/store_library.h"
#include "script/parser/parser.h"
#include "script/runs.h"
#include "shell/shell.h"

namespace velistra::commands {

using storage::ScriptData;

namespace {

CommandResult script_reply(const ScriptData& script) { return item_reply<ScriptKind>(script); }

// ---- save, edits, validation ----

CommandResult save_script(CommandCall& call) {
  auto name = call.arg<std::string>("name");
  if (!name) return std::unexpected(name.error());
  auto content = call.arg<std::string>("content");
  if (!content) return std::unexpected(content.error());
  ScriptData script = storage::new_script_data(std::move(*name), std::move(*content));
  if (auto saved = call.storage().scripts().save_file(script); !saved) return failure(saved.error());
  return script_reply(script);
}

CommandResult update_script(CommandCall& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto name = call.optional_arg<std::string>("name");
  if (!name) return std::unexpected(name.error());
  auto description = call.optional_arg<std::string>("description");
  if (!description) return std::unexpected(description.error());
  auto content = call.optional_arg<std::string>("content");
  if (!content) return std::unexpected(content.error());

  if (*name)
    if (auto ok = check_name<ScriptKind>(**name); !ok) return failure(ok.error());
  if (*description)
    if (auto ok = check_description(**description); !ok) return failure(ok.error());
  if (*content)
    if (auto size = storage::check_script_content_size(**content); !size) return std::unexpected(size.error());

  return update_reply<ScriptKind>(call, *id, [&](ScriptData& s) -> Status {
    if (*name) s.name = **name;
    if (*description) s.description = **description;
    if (*content) s.content = **content;
    return {};
  });
}

CommandResult validate_script(CommandCall& call) {
  auto content = call.arg<std::string>("content");
  if (!content) return std::unexpected(content.error());
  auto parsed = script::parse_script(*content);
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();
  if (!parsed) {
    for (const auto& e : parsed.error()) {
      nlohmann::ordered_json item;
      item["line"] = e.line;
      item["message"] = e.message;
      errors.push_back(std::move(item));
    }
  }
  return reply_json(errors);
}

// ---- runs ----

CommandResult run_script(CommandCall& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto speed = call.arg<double>("speed");
  if (!speed) return std::unexpected(speed.error());
  auto loops = call.arg<std::uint32_t>("loopCount");
  if (!loops) return std::unexpected(loops.error());

  // A busy runner answers null too: the starter's claim decides.
  auto started = script::start_stored_script(call.app(), call.shell(), *id, *speed, *loops);
  if (!started) return failure(started.error());
  return reply_null();
}

}  // namespace

Status register_script_commands(CommandRegistry& registry) {
  if (auto added = register_shared_commands<ScriptKind>(registry); !added) return added;
  return registry.add_all({
      {CommandId::save_script, save_script},
      {CommandId::update_script, update_script},
      {CommandId::validate_script, validate_script},
      {CommandId::run_script, run_script},
  });
}

}  // namespace velistra::commands
