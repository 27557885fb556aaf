#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "core/utf8.h"
#include "script/executor/store_library.h"
#include "script/parser/parser.h"
#include "script/runs.h"
#include "shell/shell.h"
#include "storage/data_folder.h"

namespace velistra::commands {

using storage::ScriptData;

namespace {

CommandResult script_reply(const ScriptData& script) { return reply_raw(storage::script_data_to_json(script)); }

// ---- library ----

CommandResult list_scripts(CommandCall& call) {
  auto index = call.storage().scripts().load_index();
  if (!index) return failure(index.error());
  return reply_raw(storage::script_meta_list_to_json(*index));
}

CommandResult load_script(CommandCall& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto script = call.storage().scripts().load_file(*id);
  if (!script) return failure(script.error());
  return script_reply(*script);
}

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

  if (*name && (*name)->empty()) return fail("スクリプト名を空にすることはできません");
  if (*name && count_code_points(**name) > 200) return fail("スクリプト名は 200 文字以内にしてください");
  if (*description && count_code_points(**description) > 1000) return fail("説明文は 1000 文字以内にしてください");
  if (*content)
    if (auto size = storage::check_script_content_size(**content); !size) return std::unexpected(size.error());

  auto saved = call.storage().scripts().update_file(*id, [&](ScriptData& s) -> Status {
    if (*name) s.name = **name;
    if (*description) s.description = **description;
    if (*content) s.content = **content;
    return {};
  });
  if (!saved) return failure(saved.error());
  return script_reply(*saved);
}

CommandResult set_script_folder(CommandCall& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto folder = call.optional_arg<std::string>("folder");
  if (!folder) return std::unexpected(folder.error());
  auto saved = call.storage().scripts().update_file(*id, [&](ScriptData& s) -> Status {
    s.folder = *folder;
    return {};
  });
  if (!saved) return failure(saved.error());
  return reply_null();
}

CommandResult duplicate_script(CommandCall& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto lang = call.arg<std::string>("lang");
  if (!lang) return std::unexpected(lang.error());
  auto source = call.storage().scripts().load_file(*id);
  if (!source) return failure(source.error());
  ScriptData copy =
      storage::new_script_data(source->name + std::string(copy_suffix(*lang)), std::move(source->content));
  copy.description = std::move(source->description);
  copy.folder = std::move(source->folder);
  if (auto saved = call.storage().scripts().save_file(copy); !saved) return failure(saved.error());
  return script_reply(copy);
}

CommandResult delete_script(CommandCall& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  if (auto deleted = call.storage().scripts().delete_file(*id); !deleted) return failure(deleted.error());
  return reply_null();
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

  if (!(*speed > 0.0) || !std::isfinite(*speed)) return fail("速度は正の有限数である必要があります");
  auto script = call.storage().scripts().load_file(*id);
  if (!script) return failure(script.error());
  auto parsed = script::parse_script(script->content);
  if (!parsed) {
    std::string text;
    for (const auto& line : script::format_parse_error_lines(parsed.error())) {
      if (!text.empty()) text += '\n';
      text += line;
    }
    return fail(std::move(text));
  }

  script::ScriptRunJob job;
  job.name = std::move(script->name);
  job.commands = std::move(*parsed);
  job.speed = *speed;  // the starter raises it to 0.01 when below
  job.loop_count = *loops;
  job.flags = &call.state().script;
  job.sink = &call.shell();
  // A busy runner answers null too: the starter's claim decides.
  (void)script::spawn_script_run(std::move(job), script::make_exec_env(call.platform(), call.storage()));
  return reply_null();
}

CommandResult stop_script(CommandCall& call) {
  call.state().script.request_stop();
  return reply_null();
}

CommandResult pause_script(CommandCall& call) {
  auto& flags = call.state().script;
  if (flags.running.load()) flags.paused = true;
  return reply_null();
}

CommandResult resume_script(CommandCall& call) {
  call.state().script.paused = false;
  return reply_null();
}

CommandResult is_script_running(CommandCall& call) { return reply_json(call.state().script.running.load()); }

}  // namespace

Status register_script_commands(CommandRegistry& registry) {
  const std::pair<CommandId, CommandResult (*)(CommandCall&)> handlers[] = {
      {CommandId::list_scripts, list_scripts},
      {CommandId::load_script, load_script},
      {CommandId::save_script, save_script},
      {CommandId::update_script, update_script},
      {CommandId::set_script_folder, set_script_folder},
      {CommandId::duplicate_script, duplicate_script},
      {CommandId::delete_script, delete_script},
      {CommandId::validate_script, validate_script},
      {CommandId::run_script, run_script},
      {CommandId::stop_script, stop_script},
      {CommandId::pause_script, pause_script},
      {CommandId::resume_script, resume_script},
      {CommandId::is_script_running, is_script_running},
  };
  for (const auto& [id, handler] : handlers) {
    if (auto added = registry.add(id, handler); !added) return added;
  }
  return {};
}

}  // namespace velistra::commands
