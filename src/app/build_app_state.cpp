/*
 * Builds the starting application state from the stored settings, or from the defaults after a
 * diagnostic line when loading fails, and then writes the three recorder hotkeys into it.
 */
#include <algorithm>
#include <limits>

#include "core/diag.h"
#include "engine/keymap.h"
#include "app/startup.h"
#include "script/parser/key_names.h"
#include "storage/data_folder.h"

namespace velistra::app {

namespace {
// A name that does not parse leaves the code untouched, so the value set by new_app_state stays in
// force.
void apply_hotkey(std::atomic<std::uint32_t>& code, const std::string& name) {
  if (auto key = script::parse_key_name(name)) code = engine::key_to_vk(*key);
}
}  // namespace

state::NewAppState build_app_state(const storage::DataFolder& data) {
  auto loaded = data.settings().load();
  if (!loaded) diag("[settings_store] 設定ファイルを読み込めません。デフォルト値で続行します: " + loaded.error().message);
  storage::AppSettings settings = loaded ? std::move(*loaded) : storage::default_settings();
  auto built = state::new_app_state(settings);
  auto& recorder = built.state->recorder;
  apply_hotkey(recorder.record_hotkey_vk, settings.record_hotkey);
  apply_hotkey(recorder.play_hotkey_vk, settings.play_hotkey);
  apply_hotkey(recorder.pause_hotkey_vk, settings.pause_hotkey);
  return built;
}

}  // namespace velistra::app
