#include "mcp/app_host.h"

#include <algorithm>
#include <climits>
#include <type_traits>
#include <variant>

#include "engine/player.h"
#include "script/executor/screen_ops.h"
#include "script/executor/store_library.h"
#include "script/macro_to_script.h"
#include "script/parser/parser.h"
#include "script/runs.h"
#include "storage/execution_log.h"
#include "storage/image_store.h"
#include "storage/macro_store.h"
#include "storage/script_store.h"

namespace velistra::mcp {

namespace {

StepButton step_button(storage::MouseButton b) {
  switch (b) {
    case storage::MouseButton::Right: return StepButton::Right;
    case storage::MouseButton::Middle: return StepButton::Middle;
    case storage::MouseButton::Left: break;
  }
  return StepButton::Left;
}

MacroStep step_of(const storage::MacroEvent& event) {
  using E = storage::MacroEvent;
  return std::visit(
      [](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        MacroStep s;
        s.delay = e.delay;
        if constexpr (std::is_same_v<T, E::KeyDown>) {
          s.kind = StepKind::KeyDown, s.vk = e.vk;
        } else if constexpr (std::is_same_v<T, E::KeyUp>) {
          s.kind = StepKind::KeyUp, s.vk = e.vk;
        } else if constexpr (std::is_same_v<T, E::MouseMove>) {
          s.kind = StepKind::MouseMove, s.x = e.x, s.y = e.y;
        } else if constexpr (std::is_same_v<T, E::MouseDown>) {
          s.kind = StepKind::MouseDown, s.button = step_button(e.button);
        } else if constexpr (std::is_same_v<T, E::MouseUp>) {
          s.kind = StepKind::MouseUp, s.button = step_button(e.button);
        } else if constexpr (std::is_same_v<T, E::Scroll>) {
          s.kind = StepKind::Scroll, s.x = e.x, s.y = e.y, s.delta_x = e.delta_x, s.delta_y = e.delta_y;
        } else {
          s.kind = StepKind::Wait;
        }
        return s;
      },
      event.value);
}

MacroView view_of(storage::MacroData macro) {
  MacroView view{macro.id, macro.name, macro.description, {}, {}};
  view.steps.reserve(macro.events.size());
  for (const auto& e : macro.events) view.steps.push_back(step_of(e));
  view.record = std::move(macro);
  return view;
}

ScriptView view_of(storage::ScriptData script) {
  ScriptView view{script.id, script.name, script.content, {}};
  view.record = std::move(script);
  return view;
}

std::int32_t shifted(std::int32_t v, std::int32_t by) {
  std::int64_t r = static_cast<std::int64_t>(v) + by;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, INT32_MIN, INT32_MAX));
}

// Positions of a window-relative macro are made absolute against the window in
// the foreground now, or the recording's own origin when none can be read.
std::vector<storage::MacroEvent> playable_events(const storage::MacroData& macro, platform::Windows& windows) {
  std::vector<storage::MacroEvent> events = macro.events;
  if (!macro.coord_origin) return events;
  platform::PointI origin{macro.coord_origin->first, macro.coord_origin->second};
  if (auto now = windows.foreground_origin()) origin = *now;
  for (auto& event : events) {
    if (auto* move = std::get_if<storage::MacroEvent::MouseMove>(&event.value)) {
      move->x = shifted(move->x, origin.x);
      move->y = shifted(move->y, origin.y);
    } else if (auto* scroll = std::get_if<storage::MacroEvent::Scroll>(&event.value)) {
      scroll->x = shifted(scroll->x, origin.x);
      scroll->y = shifted(scroll->y, origin.y);
    }
  }
  return events;
}

}  // namespace

Result<std::vector<MacroEntry>> AppToolHost::load_macro_index() {
  auto index = storage::load_macro_index();
  if (!index) return std::unexpected(index.error());
  std::vector<MacroEntry> out;
  out.reserve(index->size());
  for (auto& m : *index) out.push_back(MacroEntry{std::move(m.id), std::move(m.name), m.event_count});
  return out;
}

Result<MacroView> AppToolHost::load_macro(const std::string& id) {
  auto macro = storage::load_macro_file(id);
  if (!macro) return std::unexpected(macro.error());
  return view_of(std::move(*macro));
}

Result<std::vector<ScriptEntry>> AppToolHost::load_script_index() {
  auto index = storage::load_script_index();
  if (!index) return std::unexpected(index.error());
  std::vector<ScriptEntry> out;
  out.reserve(index->size());
  for (auto& s : *index) out.push_back(ScriptEntry{std::move(s.id), std::move(s.name)});
  return out;
}

Result<ScriptView> AppToolHost::load_script(const std::string& id) {
  auto script = storage::load_script_file(id);
  if (!script) return std::unexpected(script.error());
  return view_of(std::move(*script));
}

Result<std::string> AppToolHost::create_script(const std::string& name, const std::string& content) {
  storage::ScriptData script = storage::new_script_data(name, content);
  if (auto saved = storage::save_script_file(script); !saved) return std::unexpected(saved.error());
  return script.id;
}

Status AppToolHost::update_script_content(const ScriptView& script, const std::string& content) {
  // Under the store's lock, so that a rename or move made meanwhile is kept.
  auto updated = storage::update_script_file(script.id, [&](storage::ScriptData& data) -> Status {
    data.content = content;
    return {};
  });
  if (!updated) return std::unexpected(updated.error());
  return {};
}

Status AppToolHost::delete_macro(const std::string& id) { return storage::delete_macro_file(id); }
Status AppToolHost::delete_script(const std::string& id) { return storage::delete_script_file(id); }

Result<std::vector<LogLine>> AppToolHost::load_execution_log() {
  auto log = storage::load_execution_log();
  if (!log) return std::unexpected(log.error());
  std::vector<LogLine> out;
  out.reserve(log->size());
  for (auto& e : *log) {
    out.push_back(LogLine{std::move(e.name), std::move(e.target_type), std::move(e.started_at), std::move(e.status)});
  }
  return out;
}

Result<std::vector<ImageEntry>> AppToolHost::list_template_images() {
  auto images = storage::list_template_images();
  if (!images) return std::unexpected(images.error());
  std::vector<ImageEntry> out;
  out.reserve(images->size());
  for (auto& i : *images) out.push_back(ImageEntry{std::move(i.name), std::move(i.filename)});
  return out;
}

ParsedScript AppToolHost::parse_script(const std::string& content) {
  ParsedScript parsed;
  auto result = script::parse_script(content);
  if (result) {
    parsed.commands = std::move(*result);
  } else {
    parsed.error_lines = script::format_parse_error_lines(result.error());
  }
  return parsed;
}

std::string AppToolHost::macro_to_script(const MacroView& macro) {
  if (const auto* data = std::any_cast<storage::MacroData>(&macro.record)) {
    return script::convert_macro_to_script(*data);
  }
  return {};
}

std::string AppToolHost::vk_to_key_name(std::uint32_t vk) { return script::vk_to_key_name(vk); }

Result<RgbaImage> AppToolHost::capture_primary_screen() {
  platform::Size size = app_.platform.screen.primary_size();
  return script::capture_region(app_.platform.screen, 0, 0, size.width, size.height);
}

bool AppToolHost::recording_active() { return app_.state.recorder.active.load(); }
bool AppToolHost::player_running() { return app_.state.player.running.load(); }
bool AppToolHost::script_running() { return app_.state.script.running.load(); }

void AppToolHost::stop_runs() {
  app_.state.player.request_stop();
  app_.state.script.request_stop();
}

bool AppToolHost::start_playback(const MacroView& macro, double speed, std::uint32_t loop_count) {
  const auto* data = std::any_cast<storage::MacroData>(&macro.record);
  if (!data) return false;
  engine::PlaybackJob job;
  job.events = playable_events(*data, app_.platform.windows);
  job.name = data->name;
  job.speed = speed;
  job.loop_count = loop_count;
  job.total = job.events.size();
  job.flags = &app_.state.player;
  job.sink = &app_.events;
  return engine::spawn_playback(std::move(job),
                                engine::PlaybackDevices{app_.platform.input, app_.platform.cursor,
                                                        app_.platform.clock, {}});
}

bool AppToolHost::start_script_run(const ScriptView& script, ParsedScript parsed, double speed,
                                   std::uint32_t loop_count) {
  auto* commands = std::any_cast<script::CommandList>(&parsed.commands);
  if (!commands) return false;
  script::ScriptRunJob job;
  job.name = script.name;
  job.commands = std::move(*commands);
  job.speed = speed;
  job.loop_count = loop_count;
  job.flags = &app_.state.script;
  job.sink = &app_.events;
  return script::spawn_script_run(std::move(job), script::make_exec_env(app_.platform));
}

void mcp_server_task(state::AppHandle app) {
  std::uint16_t port = 0;
  {
    auto settings = app.state.settings.lock();
    port = settings->mcp_port;
  }
  AppToolHost host(app);
  state::EventSink& events = app.events;
  mcp_server_task(port, host, [&events](std::string_view event, const nlohmann::ordered_json& payload) {
    state::emit_quietly(&events, event, payload);
  });
}

}  // namespace velistra::mcp
