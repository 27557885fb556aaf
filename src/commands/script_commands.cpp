/*
 * Saves, edits, validates and starts scripts, and registers these handlers after the commands that
 * scripts share with another kind. The handlers check their input, leave storage, parsing and
 * running to other modules, and turn the results into replies. Failures become the call's error,
 * except parse errors in validation, which are the reply itself.
 */
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/command_args.h"
#include "commands/script_commands.h"
#include "commands/kinds.h"
#include "script/executor/store_library.h"
#include "script/parser/parser.h"
#include "script/runs.h"
#include "shell/shell.h"

namespace velistra::commands {

using storage::ScriptData;

namespace {

CommandResult script_reply(const ScriptData& script) { return item_reply<storage::ScriptKind>(script); }

// ---- save, edits, validation ----

CommandResult save_script(CommandCall& call, const SaveScriptArgs& args) {
  ScriptData script = storage::new_script_data(args.name, args.content);
  if (auto saved = call.storage().scripts().save_file(script); !saved) return failure(saved.error());
  return script_reply(script);
}

CommandResult update_script(CommandCall& call, const UpdateScriptArgs& args) {
  const auto& [id, name, description, content] = args;
  // All given fields are checked before update_reply is called, so one refused field means that
  // none of the edit is applied.
  if (name)
    if (auto ok = check_name<storage::ScriptKind>(*name); !ok) return failure(ok.error());
  if (description)
    if (auto ok = check_description(*description); !ok) return failure(ok.error());
  if (content)
    if (auto size = storage::check_script_content_size(*content); !size) return std::unexpected(size.error());

  return update_reply<storage::ScriptKind>(call, id, [&](ScriptData& s) -> Status {
    // An absent field keeps its stored value, while an empty string that passed its check replaces
    // it.
    if (name) s.name = *name;
    if (description) s.description = *description;
    if (content) s.content = *content;
    return {};
  });
}

// A script that does not parse is still a successful call: the reply is an array with one line and
// message object per error, and an empty array means it parsed.
CommandResult validate_script(CommandCall&, const ValidateScriptArgs& args) {
  auto parsed = script::parse_script(args.content);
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

CommandResult run_script(CommandCall& call, const RunScriptArgs& args) {
  // A busy runner answers null too: the starter's claim decides.
  auto started = script::start_stored_script(call.app(), call.shell(), args.id, args.speed, args.loop_count);
  if (!started) return failure(started.error());
  return reply_null();
}

}  // namespace

Status register_script_commands(CommandRegistry& registry) {
  // The shared commands go first, and their failure ends registration before the four below are
  // added. A command present in both sets would fail as registered twice.
  if (auto added = register_shared_commands<storage::ScriptKind>(registry); !added) return added;
  return registry.add_all({
      handle<CommandId::save_script>(save_script),
      handle<CommandId::update_script>(update_script),
      handle<CommandId::validate_script>(validate_script),
      handle<CommandId::run_script>(run_script),
  });
}

}  // namespace velistra::commands
