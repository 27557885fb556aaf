#pragma once
// The two kinds of item the page keeps and runs, storage::MacroKind and
// storage::ScriptKind, as the command files see them: KindCommands<Kind> holds
// the kind's store, its record's answer, its texts, what a copy keeps, its run
// flags and its command ids. The library commands (library_commands.cpp) and
// the run controls (run_commands.cpp) are written once over the kind; what
// only one kind has stays in macro_commands.cpp and script_commands.cpp.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/registry.h"
#include "core/error.h"
#include "core/utf8.h"
#include "state/app_state.h"
#include "storage/data_folder.h"

namespace velistra::commands {

template <class Kind>
struct KindCommands;

template <>
struct KindCommands<storage::MacroKind> {
  static const storage::MacroStore& store(const CommandCall& call) { return call.storage().macros(); }
  static std::string data_json(const storage::MacroData& macro) { return storage::macro_data_to_json(macro); }
  static std::string list_json(const std::vector<storage::MacroMeta>& entries) {
    return storage::macro_meta_list_to_json(entries);
  }
  // The events, the folder and the origin; the description starts empty. The
  // events of a window-relative macro mean nothing without their origin: a
  // copy without it would play them as screen positions.
  static storage::MacroData copy_of(storage::MacroData&& source, std::string name) {
    storage::MacroData copy = storage::new_macro_data(std::move(name));
    copy.events = std::move(source.events);
    copy.folder = std::move(source.folder);
    copy.coord_origin = source.coord_origin;
    return copy;
  }

  static constexpr std::string_view kEmptyName = "マクロ名を空にすることはできません";
  static constexpr std::string_view kLongName = "マクロ名は 200 文字以内にしてください";

  static constexpr CommandId kList = CommandId::list_macros;
  static constexpr CommandId kLoad = CommandId::load_macro;
  static constexpr CommandId kSetFolder = CommandId::set_macro_folder;
  static constexpr CommandId kDuplicate = CommandId::duplicate_macro;
  static constexpr CommandId kDelete = CommandId::delete_macro;

  static constexpr state::RunFlags state::AppState::*kRun = &state::AppState::player;
  static constexpr CommandId kStop = CommandId::stop_playback;
  static constexpr CommandId kPause = CommandId::pause_playback;
  static constexpr CommandId kResume = CommandId::resume_playback;
  static constexpr CommandId kIsRunning = CommandId::is_playing;
};

template <>
struct KindCommands<storage::ScriptKind> {
  static const storage::ScriptStore& store(const CommandCall& call) { return call.storage().scripts(); }
  static std::string data_json(const storage::ScriptData& script) { return storage::script_data_to_json(script); }
  static std::string list_json(const std::vector<storage::ScriptMeta>& entries) {
    return storage::script_meta_list_to_json(entries);
  }
  // The content, the description and the folder.
  static storage::ScriptData copy_of(storage::ScriptData&& source, std::string name) {
    storage::ScriptData copy = storage::new_script_data(std::move(name), std::move(source.content));
    copy.description = std::move(source.description);
    copy.folder = std::move(source.folder);
    return copy;
  }

  static constexpr std::string_view kEmptyName = "スクリプト名を空にすることはできません";
  static constexpr std::string_view kLongName = "スクリプト名は 200 文字以内にしてください";

  static constexpr CommandId kList = CommandId::list_scripts;
  static constexpr CommandId kLoad = CommandId::load_script;
  static constexpr CommandId kSetFolder = CommandId::set_script_folder;
  static constexpr CommandId kDuplicate = CommandId::duplicate_script;
  static constexpr CommandId kDelete = CommandId::delete_script;

  static constexpr state::RunFlags state::AppState::*kRun = &state::AppState::script;
  static constexpr CommandId kStop = CommandId::stop_script;
  static constexpr CommandId kPause = CommandId::pause_script;
  static constexpr CommandId kResume = CommandId::resume_script;
  static constexpr CommandId kIsRunning = CommandId::is_script_running;
};

template <class Kind>
CommandResult item_reply(const typename Kind::Data& item) {
  return reply_raw(KindCommands<Kind>::data_json(item));
}

// Changes one item under its store's lock and answers the saved record.
template <class Kind>
CommandResult update_reply(const CommandCall& call, std::string_view id,
                           const std::function<Status(typename Kind::Data&)>& change) {
  auto saved = KindCommands<Kind>::store(call).update_file(id, change);
  if (!saved) return failure(saved.error());
  return item_reply<Kind>(*saved);
}

// As above, answering null.
template <class Kind>
CommandResult update_null(const CommandCall& call, std::string_view id,
                          const std::function<Status(typename Kind::Data&)>& change) {
  auto saved = KindCommands<Kind>::store(call).update_file(id, change);
  if (!saved) return failure(saved.error());
  return reply_null();
}

// A new name of either kind: not empty, at most 200 characters.
template <class Kind>
Status check_name(std::string_view name) {
  if (name.empty()) return fail(std::string(KindCommands<Kind>::kEmptyName));
  if (count_code_points(name) > 200) return fail(std::string(KindCommands<Kind>::kLongName));
  return {};
}

// The suffix of a copy's name: " (コピー)" for exactly "ja", else " (Copy)".
std::string_view copy_suffix(std::string_view lang);

// A description of either kind: at most 1000 characters.
inline Status check_description(std::string_view description) {
  if (count_code_points(description) > 1000) return fail("説明文は 1000 文字以内にしてください");
  return {};
}

// list, load, set folder, duplicate and delete of the kind (library_commands.cpp).
template <class Kind>
Status register_library_commands(CommandRegistry& registry);
// stop, pause, resume and is-running on the kind's run flags (run_commands.cpp).
template <class Kind>
Status register_run_controls(CommandRegistry& registry);
// Both, for the kind's register function, before its own commands.
template <class Kind>
Status register_shared_commands(CommandRegistry& registry) {
  if (auto added = register_library_commands<Kind>(registry); !added) return added;
  return register_run_controls<Kind>(registry);
}

}  // namespace velistra::commands
