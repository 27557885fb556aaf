#include "script/executor/store_library.h"

#include "storage/image_store.h"
#include "storage/macro_store.h"
#include "storage/paths.h"
#include "storage/script_store.h"
#include "storage/settings_store.h"

namespace velistra::script {
namespace {

platform::HookButton hook_button(storage::MouseButton b) {
  switch (b) {
    case storage::MouseButton::Right: return {platform::HookButton::Right, 0};
    case storage::MouseButton::Middle: return {platform::HookButton::Middle, 0};
    case storage::MouseButton::Left: break;
  }
  return {platform::HookButton::Left, 0};
}

class StoreLibrary final : public ScriptLibrary {
 public:
  std::vector<NamedEntry> script_entries() override {
    std::vector<NamedEntry> out;
    if (auto index = storage::load_script_index())
      for (const auto& m : *index) out.push_back({m.id, m.name});
    return out;
  }
  Result<std::string> script_content(const std::string& id) override {
    auto script = storage::load_script_file(id);
    if (!script) return std::unexpected(script.error());
    return std::move(script->content);
  }
  std::vector<NamedEntry> macro_entries() override {
    std::vector<NamedEntry> out;
    if (auto index = storage::load_macro_index())
      for (const auto& m : *index) out.push_back({m.id, m.name});
    return out;
  }
  Result<ReplayMacro> macro(const std::string& id) override {
    auto macro = storage::load_macro_file(id);
    if (!macro) return std::unexpected(macro.error());
    return replay_macro_from(*macro);
  }
  Result<std::filesystem::path> image_path(std::string_view name) override { return storage::image_path(name); }
  double default_find_threshold() override {
    auto settings = storage::load_settings();
    return settings ? settings->find_image_threshold : 0.85;
  }
};

}  // namespace

std::shared_ptr<ScriptLibrary> store_library() { return std::make_shared<StoreLibrary>(); }

ExecEnv make_exec_env(platform::Platform platform) {
  return ExecEnv{platform, store_library(), {}, std::nullopt, {}, nullptr};
}

ReplayMacro replay_macro_from(const storage::MacroData& macro) {
  ReplayMacro out;
  if (macro.coord_origin) out.coord_origin = platform::PointI{macro.coord_origin->first, macro.coord_origin->second};
  out.events.reserve(macro.events.size());
  for (const storage::MacroEvent& e : macro.events) {
    ReplayEvent r;
    r.delay_ms = e.delay();
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          using E = storage::MacroEvent;
          if constexpr (std::is_same_v<T, E::KeyDown>) r.kind = ReplayEvent::KeyDown, r.vk = v.vk;
          else if constexpr (std::is_same_v<T, E::KeyUp>) r.kind = ReplayEvent::KeyUp, r.vk = v.vk;
          else if constexpr (std::is_same_v<T, E::MouseMove>) r.kind = ReplayEvent::MouseMove, r.x = v.x, r.y = v.y;
          else if constexpr (std::is_same_v<T, E::MouseDown>) r.kind = ReplayEvent::MouseDown, r.button = hook_button(v.button);
          else if constexpr (std::is_same_v<T, E::MouseUp>) r.kind = ReplayEvent::MouseUp, r.button = hook_button(v.button);
          else if constexpr (std::is_same_v<T, E::Scroll>)
            r.kind = ReplayEvent::Scroll, r.delta_x = v.delta_x, r.delta_y = v.delta_y;
          else r.kind = ReplayEvent::Wait;
        },
        e.value);
    out.events.push_back(r);
  }
  return out;
}

}  // namespace velistra::script
