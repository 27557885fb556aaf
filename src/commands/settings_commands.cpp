/*
 * Handles the commands that read and change settings. A changing handler checks its arguments,
 * then passes a small edit to change_settings, which works on a copy and hands that copy to the
 * saver. Where the recorder keeps its own atomic copy of a value, the handler updates it last,
 * after the save. Registration binds the handlers to a saver that is chosen anew in each call.
 */
#include "commands/settings_commands.h"

#include <limits>
#include <string>
#include <utility>

#include "commands/command_args.h"
#include "engine/keymap.h"
#include "script/parser/key_names.h"
#include "storage/data_folder.h"

namespace velistra::commands {

using storage::AppSettings;

SettingsSaver settings_saver(const CommandCall& call, const SettingsSaver& save) {
  if (save) return save;
  const storage::SettingsStore& store = call.storage().settings();
  // The returned function keeps a reference to the store, so it must not outlive the storage it
  // came from.
  return [&store](const AppSettings& s) { return store.save(s); };
}

Status change_settings(state::AppState& state, const std::function<void(AppSettings&)>& change,
                       const SettingsSaver& save) {
  auto settings = state.settings.lock();
  // The edit goes to a copy, so an exception or a failed save leaves the shared settings
  // untouched.
  AppSettings changed = *settings;
  change(changed);
  // Only the message is passed on; the cause of the save error is dropped here.
  if (auto ok = save(changed); !ok) return std::unexpected(Error(ok.error().message));
  *settings = std::move(changed);
  return {};
}

namespace {

enum class HotkeySlot { Record, Play, Pause };

// One body serves the three hotkeys: the slot selects both the settings field and the recorder's
// atomic. The key's name is what gets saved, while the recorder receives the numeric code.
CommandResult set_hotkey(CommandCall& call, const std::string& key, HotkeySlot slot, const SettingsSaver& save) {
  auto parsed = script::parse_key_name(key);
  if (!parsed) return fail("不明なキー: " + key);
  const std::uint32_t code = engine::key_to_vk(*parsed);
  // A key can have a valid name and still no code; refusing it here keeps 0 out of the recorder.
  if (code == 0) return fail("このキーはホットキーに使用できません: " + key);

  auto& rec = call.state().recorder;
  std::atomic<std::uint32_t>* live = nullptr;
  std::string AppSettings::*field = nullptr;
  switch (slot) {
    case HotkeySlot::Record:
      live = &rec.record_hotkey_vk;
      field = &AppSettings::record_hotkey;
      break;
    case HotkeySlot::Play:
      live = &rec.play_hotkey_vk;
      field = &AppSettings::play_hotkey;
      break;
    case HotkeySlot::Pause:
      live = &rec.pause_hotkey_vk;
      field = &AppSettings::pause_hotkey;
      break;
  }
  auto saved = change_settings(
      call.state(), [&](AppSettings& s) { s.*field = key; }, save);
  if (!saved) return reply_status(saved);
  live->exchange(code);
  return reply_null();
}

CommandResult set_mouse_move_interval(CommandCall& call, const SetMouseMoveIntervalArgs& args,
                                      const SettingsSaver& save) {
  const std::uint64_t ms = args.ms;
  auto saved = change_settings(
      call.state(), [&](AppSettings& s) { s.mouse_move_interval_ms = ms; }, save);
  if (!saved) return reply_status(saved);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The saved value keeps its 64 bits, but the recorder's copy is capped. Without the cap,
  // 4294967296 would wrap to 0; with it, the recorder gets 4294967295.
  call.state().recorder.move_interval_ms.exchange(static_cast<std::uint32_t>(ms > kMax ? kMax : ms));
  return reply_null();
}

CommandResult set_relative_coords_mode(CommandCall& call, const SetRelativeCoordsModeArgs& args,
                                       const SettingsSaver& save) {
  return reply_status(change_settings(
      call.state(), [&](AppSettings& s) { s.use_relative_coords = args.enabled; }, save));
}

CommandResult set_mcp_port(CommandCall& call, const SetMcpPortArgs& args, const SettingsSaver& save) {
  // 1023 is refused before anything is saved, 1024 passes.
  if (args.port < 1024) return fail("ポート番号は 1024 以上を指定してください");
  return reply_status(change_settings(
      call.state(), [&](AppSettings& s) { s.mcp_port = args.port; }, save));
}

CommandResult get_settings(CommandCall& call) {
  return reply_raw(storage::settings_to_json(call.state().settings.snapshot()));
}

}  // namespace

Status register_settings_commands(CommandRegistry& registry) { return register_settings_commands(registry, {}); }

Status register_settings_commands(CommandRegistry& registry, SettingsSaver save) {
  // Adapts a handler taking three arguments to the two the registry passes, resolving the saver
  // per call because the default one depends on that call's storage.
  auto with_save = [save](auto fn) {
    return [save, fn](CommandCall& call, const auto& args) { return fn(call, args, settings_saver(call, save)); };
  };
  auto hotkey = [save](HotkeySlot slot) {
    // The arguments are generic so that one lambda fits each hotkey command; it needs only a `key`
    // member.
    return [save, slot](CommandCall& call, const auto& args) {
      return set_hotkey(call, args.key, slot, settings_saver(call, save));
    };
  };
  return registry.add_all({
      handle<CommandId::get_settings>(get_settings),
      handle<CommandId::set_record_hotkey>(hotkey(HotkeySlot::Record)),
      handle<CommandId::set_play_hotkey>(hotkey(HotkeySlot::Play)),
      handle<CommandId::set_pause_hotkey>(hotkey(HotkeySlot::Pause)),
      handle<CommandId::set_mouse_move_interval>(with_save(set_mouse_move_interval)),
      handle<CommandId::set_relative_coords_mode>(with_save(set_relative_coords_mode)),
      handle<CommandId::set_mcp_port>(with_save(set_mcp_port)),
  });
}

}  // namespace velistra::commands
