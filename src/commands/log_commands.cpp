#include "commands/log_commands.h"

#include <utility>

#include <fmt/format.h>

#include "commands/command_args.h"
#include "core/diag.h"
#include "core/os/file.h"
#include "state/app_state.h"
#include "storage/data_folder.h"

namespace velistra::commands {

namespace {

// A log that exists but cannot be read fails the append instead of being
// replaced by a log of one entry; the store keeps a damaged one aside.
CommandResult add_log_entry(CommandCall& call, const AddLogEntryArgs& args) {
  auto entry = storage::new_log_entry(args.name, args.target_type, args.status);
  if (auto ok = call.storage().log().append(entry); !ok) {
    if (ok.error().message == storage::kNoDataDirText) {
      diag("[execution_log] ログ読み込みエラー（新規作成します）: " + ok.error().message);
    }
    return failure(ok.error());
  }
  return reply_null();
}

// The log status of a run that has ended, by the rule the run itself
// applied: "ok", "stopped" or "error"; null when no ended run of that name
// is kept. Each end is given once.
CommandResult take_run_status(CommandCall& call, const TakeRunStatusArgs& args) {
  const std::string& target_type = args.target_type;
  state::RunFlags* flags = target_type == "macro"    ? &call.state().player
                           : target_type == "script" ? &call.state().script
                                                     : nullptr;
  if (!flags) return fail(fmt::format("不明な対象種別です: {}", target_type));
  auto outcome = flags->ends.take(args.name);
  if (!outcome) return reply_null();
  return reply_json(std::string(state::log_status(*outcome)));
}

CommandResult list_log_entries(CommandCall& call, const ListLogEntriesArgs& args) {
  auto entries = call.storage().log().load();
  if (!entries) return failure(entries.error());
  if (entries->size() > args.limit) entries->resize(static_cast<std::size_t>(args.limit));
  return reply_raw(storage::log_entries_to_json(*entries));
}

CommandResult clear_log_entries(CommandCall& call) {
  const storage::ExecutionLog& log = call.storage().log();
  const auto& path = log.path();
  if (!path) return failure(path.error());
  // No log (or none that can be looked at): nothing to clear, nothing created.
  if (auto there = os::exists(*path); !there || !*there) return reply_null();
  if (auto ok = log.clear(); !ok) return failure(ok.error());
  return reply_null();
}

// One kind's run as a page shows it: the item (null until its starter has
// named it) and whether it is paused; null when nothing of the kind runs.
nlohmann::ordered_json run_now(const state::RunFlags& flags) {
  if (!flags.running.load()) return nullptr;
  const auto item = flags.item();
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = item ? nlohmann::ordered_json(item->id) : nlohmann::ordered_json(nullptr);
  j["name"] = item ? nlohmann::ordered_json(item->name) : nlohmann::ordered_json(nullptr);
  j["paused"] = flags.paused.load();
  return j;
}

CommandResult current_runs(CommandCall& call) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["macro"] = run_now(call.state().player);
  j["script"] = run_now(call.state().script);
  return reply_json(j);
}

}  // namespace

Status register_log_commands(CommandRegistry& registry) {
  return registry.add_all({
      handle<CommandId::add_log_entry>(add_log_entry),
      handle<CommandId::list_log_entries>(list_log_entries),
      handle<CommandId::clear_log_entries>(clear_log_entries),
      handle<CommandId::take_run_status>(take_run_status),
      handle<CommandId::current_runs>(current_runs),
  });
}

}  // namespace velistra::commands
