#include "mcp/tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>

#include "core/base64.h"
#include "core/png.h"
#include "core/run_ranges.h"
#include "core/utf8.h"
#include "mcp/tool_table.h"
#include "script/parser/lexer.h"
#include "storage/schema/script.h"
#include "storage/uuid.h"

namespace velistra::mcp {

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

const char* yes_no(bool v) { return v ? "はい" : "いいえ"; }

// Sleeps `d` on the host's clock in slices that notice a server shutdown.
void nap(ToolHost& host, milliseconds d, const std::atomic<bool>* stop) {
  auto& clock = host.clock();
  const auto end = clock.monotonic() + d;
  while (!(stop && stop->load())) {
    auto now = clock.monotonic();
    if (now >= end) return;
    clock.sleep_for(std::min<std::chrono::nanoseconds>(end - now, milliseconds(50)));
  }
}

// ---- store tools ----

template <class Kind>
Result<json> list_items(ToolHost& host) {
  using Tools = KindTools<Kind>;
  auto index = host.load_index(Tools::kind);
  if (!index) return std::unexpected(index.error());
  if (index->empty()) return text_result(fmt::format("{}がありません", Tools::noun));
  std::string text;
  for (const auto& e : *index) {
    if (!text.empty()) text += '\n';
    text += fmt::format("- {} (ID: {}", one_line(e.name), one_line(e.id));
    if constexpr (Tools::lists_event_count) text += fmt::format(", ステップ: {}件", e.event_count);
    text += ')';
  }
  return text_result(std::move(text));
}

}  // namespace

Result<json> handlers::list_macros(ToolHost& host) { return list_items<storage::MacroKind>(host); }
Result<json> handlers::list_scripts(ToolHost& host) { return list_items<storage::ScriptKind>(host); }

Result<json> handlers::get_script(ToolHost& host, const tool_args::GetScript& args) {
  auto script = resolve<storage::ScriptKind>(host, args.name_or_id);
  if (!script) return std::unexpected(script.error());
  return text_result(fmt::format("# {}\n\n```\n{}\n```", one_line(script->name), script->content));
}

namespace {
// Size, then syntax: the checks that create_script and update_script share.
Status check_script_content(ToolHost& host, const std::string& content) {
  if (auto size = storage::check_script_content_size(content); !size) return size;
  ParsedScript parsed = host.parse_script(content);
  if (!parsed.ok()) {
    std::string text = "構文エラー:";
    for (const auto& line : parsed.error_lines) text += "\n" + line;
    return fail(std::move(text));
  }
  return {};
}
}  // namespace

Result<json> handlers::create_script(ToolHost& host, const tool_args::CreateScript& args) {
  if (auto ok = check_script_content(host, args.content); !ok) return std::unexpected(ok.error());
  auto id = host.create_script(args.name, args.content);
  if (!id) return std::unexpected(id.error());
  return text_result(fmt::format("スクリプト \"{}\" を作成しました (ID: {})", one_line(args.name), *id));
}

Result<json> handlers::update_script(ToolHost& host, const tool_args::UpdateScript& args) {
  if (auto ok = check_script_content(host, args.content); !ok) return std::unexpected(ok.error());
  auto script = resolve<storage::ScriptKind>(host, args.name_or_id);
  if (!script) return std::unexpected(script.error());
  if (auto saved = host.update_script_content(*script, args.content); !saved) return std::unexpected(saved.error());
  return text_result(fmt::format("スクリプト \"{}\" を更新しました", one_line(script->name)));
}

Result<json> handlers::get_execution_log(ToolHost& host, const tool_args::GetExecutionLog& args) {
  const std::uint64_t limit = args.limit;
  auto log = host.load_execution_log();
  if (!log) return std::unexpected(log.error());
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(limit, log->size()));
  if (n == 0) return text_result("実行履歴はありません");
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& e = (*log)[i];
    if (i) text += '\n';
    text += fmt::format("[{}] {} {} - {}", one_line(e.started_at), one_line(script::upper_case(e.target_type)),
                        one_line(e.name), one_line(e.status));
  }
  return text_result(std::move(text));
}

Result<json> handlers::get_macro(ToolHost& host, const tool_args::GetMacro& args) {
  auto macro = resolve<storage::MacroKind>(host, args.name_or_id);
  if (!macro) return std::unexpected(macro.error());
  std::string text = fmt::format("# {}\nID: {}", one_line(macro->name), one_line(macro->id));
  if (!macro->description.empty()) text += fmt::format("\n説明: {}", macro->description);
  text += fmt::format("\nステップ数: {}\n\nステップ一覧:", macro->events.size());
  std::size_t number = 0;
  for (const auto& event : macro->events) {
    text += fmt::format("\n  {:>4}. {}", ++number, format_macro_step(event, host));
  }
  return text_result(std::move(text));
}

Result<json> handlers::macro_to_script(ToolHost& host, const tool_args::MacroToScript& args) {
  auto macro = resolve<storage::MacroKind>(host, args.name_or_id);
  if (!macro) return std::unexpected(macro.error());
  return text_result(fmt::format(
      "マクロ \"{}\" をSCRに変換しました。create_script または update_script で保存できます。\n\n```\n{}\n```",
      one_line(macro->name), host.macro_to_script(*macro)));
}

Result<json> handlers::list_images(ToolHost& host) {
  auto images = host.list_template_images();
  if (!images) return std::unexpected(images.error());
  if (images->empty()) {
    return text_result("テンプレート画像がありません。UIの「テンプレート画像」パネルから登録してください。");
  }
  std::string text = fmt::format("テンプレート画像 ({}件):", images->size());
  for (const auto& image : *images) text += fmt::format("\n  - {} (ファイル: {})", one_line(image.name), one_line(image.filename));
  text += "\n\n使用例: FIND_IMAGE <名前> bx by";
  return text_result(std::move(text));
}

namespace {
template <class Kind>
Result<json> delete_item(ToolHost& host, const std::string& name_or_id) {
  using Tools = KindTools<Kind>;
  auto item = resolve<Kind>(host, name_or_id);
  if (!item) return std::unexpected(item.error());
  if (auto ok = host.delete_item(Tools::kind, item->id); !ok) return std::unexpected(ok.error());
  return text_result(fmt::format("{} \"{}\" を削除しました。", Tools::noun, one_line(item->name)));
}

// ---- run control ----

bool busy(RunControl& runs) { return runs.script_running() || runs.player_running(); }

// The busy rule comes before the lookup; the kind's start may still find
// the runner taken, when someone started a run while the file was read.
template <class Kind, class Args>
Result<json> run_item(ToolHost& host, const Args& args) {
  using Tools = KindTools<Kind>;
  const double speed = args.speed;
  const std::uint32_t loops = args.loop_count;
  if (busy(host.runs())) return fail(std::string(kBusyText));
  auto item = resolve<Kind>(host, args.name_or_id);
  if (!item) return std::unexpected(item.error());
  if (auto started = Tools::start(host, *item, speed, loops); !started) return std::unexpected(started.error());
  return text_result(fmt::format(fmt::runtime(Tools::started_text), one_line(item->name)));
}
}  // namespace

// MCP clamps a run's speed into the range every surface shares.
static_assert(tool_args::RunScript::speed_min == core::kMinRunSpeed &&
              tool_args::RunScript::speed_max == core::kMaxRunSpeed);
static_assert(tool_args::RunMacro::speed_min == core::kMinRunSpeed &&
              tool_args::RunMacro::speed_max == core::kMaxRunSpeed);

Result<json> handlers::delete_macro(ToolHost& host, const tool_args::DeleteMacro& args) {
  return delete_item<storage::MacroKind>(host, args.name_or_id);
}
Result<json> handlers::delete_script(ToolHost& host, const tool_args::DeleteScript& args) {
  return delete_item<storage::ScriptKind>(host, args.name_or_id);
}
Result<json> handlers::run_script(ToolHost& host, const tool_args::RunScript& args) {
  return run_item<storage::ScriptKind>(host, args);
}
Result<json> handlers::run_macro(ToolHost& host, const tool_args::RunMacro& args) {
  return run_item<storage::MacroKind>(host, args);
}

Result<json> handlers::stop_playback(ToolHost& host) {
  host.runs().stop_runs();
  return text_result("実行を停止しました。");
}

Result<json> handlers::get_status(ToolHost& host) {
  RunControl& runs = host.runs();
  const bool recording = runs.recording_active();
  const bool playing = runs.player_running();
  const bool scripting = runs.script_running();
  const char* word = recording ? "recording" : playing ? "playing_macro" : scripting ? "running_script" : "idle";
  return text_result(fmt::format("状態: {}\n- 記録中: {}\n- マクロ再生中: {}\n- スクリプト実行中: {}", word,
                                 yes_no(recording), yes_no(playing), yes_no(scripting)));
}

Result<json> handlers::wait_for_completion(ToolHost& host, const tool_args::WaitForCompletion& args,
                                           const std::atomic<bool>* stop) {
  CompletionWait wait(host, args);
  while (true) {
    auto step = wait.check(stop && stop->load());
    if (auto* answer = std::get_if<json>(&step)) return std::move(*answer);
    nap(host, std::get<milliseconds>(step), stop);
  }
}

// ---- screen and reference ----

Result<json> handlers::capture_screen(ToolHost& host) {
  auto image = host.capture_primary_screen();
  if (!image) return std::unexpected(image.error());
  const std::uint64_t w = image->width, h = image->height;
  if (w != 0 && h > UINT64_MAX / 4 / w) return fail("画像データの構築に失敗しました");
  if (w * h * 4 > image->rgba.size()) return fail("画像データの構築に失敗しました");
  auto png = png_encode_rgba(image->width, image->height,
                             std::span<const std::uint8_t>(image->rgba.data(), static_cast<std::size_t>(w * h * 4)));
  if (!png) return std::unexpected(png.error());
  json item{{"data", velistra::base64_encode(*png)}, {"mimeType", "image/png"}, {"type", "image"}};
  return json{{"content", json::array({item})}};
}

Result<json> handlers::get_scr_reference(ToolHost&) { return text_result(scr_reference_text()); }

CompletionWait::CompletionWait(ToolHost& host, const json& arguments)
    : CompletionWait(host, tool_args::WaitForCompletion::read(arguments)) {}

CompletionWait::CompletionWait(ToolHost& host, const tool_args::WaitForCompletion& args)
    : host_(host), timeout_ms_(args.timeout_ms), appear_deadline_(host.clock().monotonic() + std::chrono::seconds(3)) {}

std::variant<json, milliseconds> CompletionWait::check(bool stopping) {
  RunControl& runs = host_.runs();
  const auto now = host_.clock().monotonic();
  if (!started_) {
    // Claims first: a run claimed between the two reads counts as waited for.
    player_claims_ = runs.player_claims();
    script_claims_ = runs.script_claims();
    player_ = runs.player_running();
    script_ = runs.script_running();
    if (!player_ && !script_) {
      if (now >= appear_deadline_ || stopping)
        return text_result("実行中のスクリプト・マクロはありません（アイドル状態）");
      return milliseconds(100);
    }
    started_ = true;
    start_ = now;
  }
  const auto elapsed = std::chrono::duration_cast<milliseconds>(now - start_);
  const bool player_on = player_ && runs.player_running() && runs.player_claims() == player_claims_;
  const bool script_on = script_ && runs.script_running() && runs.script_claims() == script_claims_;
  if (!player_on && !script_on) return text_result(fmt::format("実行完了（経過: {}ms）", elapsed.count()));
  if (static_cast<std::uint64_t>(elapsed.count()) >= timeout_ms_ || stopping) {
    return text_result(fmt::format("タイムアウト（{}ms）。stop_playbackで停止できます。", timeout_ms_));
  }
  return milliseconds(500);
}

json text_result(std::string text) {
  return json{{"content", json::array({json{{"text", std::move(text)}, {"type", "text"}}})}};
}

namespace {
// A listed item whose file does not read: the store's text and its cause
// (what was wrong with the file), never "not found".
std::unexpected<Error> unreadable(const Error& e) {
  std::string text = e.message;
  for (auto cause = e.cause; cause; cause = cause->cause) text += ": " + cause->message;
  return fail(std::move(text));
}
}  // namespace

template <class Kind>
Result<typename Kind::Data> resolve(ToolHost& host, const std::string& key) {
  using Tools = KindTools<Kind>;
  std::optional<Error> by_id;
  if (storage::validate_uuid_id(key)) {
    auto found = Tools::load(host, key);
    if (found) return found;
    by_id = found.error();
  }
  auto index = host.load_index(Tools::kind);
  if (!index) return std::unexpected(index.error());
  for (const auto& e : *index) {
    if (by_id && e.id == key) return unreadable(*by_id);
  }
  for (const auto& e : *index) {
    if (e.name != key) continue;
    auto found = Tools::load(host, e.id);
    if (!found) return unreadable(found.error());
    return found;
  }
  return fail(fmt::format("{}が見つかりません: \"{}\"", Tools::noun, one_line(key)));
}

template Result<storage::MacroData> resolve<storage::MacroKind>(ToolHost&, const std::string&);
template Result<storage::ScriptData> resolve<storage::ScriptKind>(ToolHost&, const std::string&);

Status KindTools<storage::MacroKind>::start(ToolHost& host, const storage::MacroData& macro, double speed,
                                            std::uint32_t loop_count) {
  if (!host.runs().start_playback(macro, speed, loop_count)) return fail(std::string(kBusyText));
  return {};
}

Status KindTools<storage::ScriptKind>::start(ToolHost& host, const storage::ScriptData& script, double speed,
                                             std::uint32_t loop_count) {
  ParsedScript parsed = host.parse_script(script.content);
  if (!parsed.ok()) {
    std::string text;
    for (const auto& line : parsed.error_lines) {
      if (!text.empty()) text += '\n';
      text += line;
    }
    return fail(std::move(text));
  }
  if (!host.runs().start_script_run(script, std::move(parsed.commands), speed, loop_count)) {
    return fail(std::string(kBusyText));
  }
  return {};
}

std::string format_macro_step(const storage::MacroEvent& event, ToolHost& host) {
  using E = storage::MacroEvent;
  auto button = [](storage::MouseButton b) {
    switch (b) {
      case storage::MouseButton::Right: return "Right";
      case storage::MouseButton::Middle: return "Middle";
      case storage::MouseButton::Left: break;
    }
    return "Left";
  };
  return std::visit(
      [&](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::KeyDown>)
          return fmt::format("KeyDown {} (delay: {}ms)", host.vk_to_key_name(e.vk), e.delay);
        else if constexpr (std::is_same_v<T, E::KeyUp>)
          return fmt::format("KeyUp {} (delay: {}ms)", host.vk_to_key_name(e.vk), e.delay);
        else if constexpr (std::is_same_v<T, E::MouseMove>)
          return fmt::format("MouseMove ({}, {}) (delay: {}ms)", e.x, e.y, e.delay);
        else if constexpr (std::is_same_v<T, E::MouseDown>)
          return fmt::format("MouseDown {} (delay: {}ms)", button(e.button), e.delay);
        else if constexpr (std::is_same_v<T, E::MouseUp>)
          return fmt::format("MouseUp {} (delay: {}ms)", button(e.button), e.delay);
        else if constexpr (std::is_same_v<T, E::Scroll>)
          return fmt::format("Scroll \u0394({}, {}) (delay: {}ms)", e.delta_x, e.delta_y, e.delay);
        else
          return fmt::format("Wait {}ms", e.delay);
      },
      event.value);
}

std::vector<std::string_view> tool_names() {
  std::vector<std::string_view> out;
  for (const auto& t : kToolTable) out.push_back(t.name);
  return out;
}

Result<json> call_tool(ToolHost& host, const std::string& name, const json& args, const std::atomic<bool>* stop) {
  for (const auto& t : kToolTable)
    if (t.name == name) return t.call(host, args, stop);
  return fail(fmt::format("Unknown tool: {}", one_line(name)));
}

}  // namespace velistra::mcp
