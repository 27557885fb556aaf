/*
 * Carries out the MCP tools: listing, reading, editing, running and deleting stored macros and
 * scripts, waiting for a run, and capturing the screen. call_tool finds the tool by name in a
 * table and passes on the arguments; the handlers answer with a JSON content list or an error.
 * Tools that take a name or ID go through resolve, and KindTools supplies what differs between
 * macros and scripts, so that one template serves both. Waiting is a small state machine,
 * CompletionWait, which never sleeps itself but tells its caller when to ask again.
 */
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
#include "engine/capture.h"
#include "engine/player.h"
#include "mcp/tool_table.h"
#include "script/macro_to_script.h"
#include "script/parser/lexer.h"
#include "script/parser/parser.h"
#include "script/runs.h"
#include "storage/schema/script.h"
#include "storage/uuid.h"

namespace velistra::mcp {

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

const char* yes_no(bool v) { return v ? "はい" : "いいえ"; }

// Sleeps `d` on the program's clock in slices that notice a server shutdown.
void nap(const state::AppHandle& app, milliseconds d, const std::atomic<bool>* stop) {
  auto& clock = app.platform.clock;
  // The end is fixed once, so slices that oversleep do not add up. A 120 ms nap sleeps about 50,
  // 50 and 20 ms, and a set `stop` is noticed after at most one slice; with a null `stop` the
  // whole time passes.
  const auto end = clock.monotonic() + d;
  while (!(stop && stop->load())) {
    auto now = clock.monotonic();
    if (now >= end) return;
    clock.sleep_for(std::min<std::chrono::nanoseconds>(end - now, milliseconds(50)));
  }
}

// ---- store tools ----

template <class Kind>
Result<json> list_items(const state::AppHandle& app) {
  using Tools = KindTools<Kind>;
  // Answers from the index alone; no item's own file is loaded here.
  auto index = Tools::store(app).load_index();
  if (!index) return std::unexpected(index.error());
  if (index->empty()) return text_result(fmt::format("{}がありません", Tools::noun));
  std::string text;
  for (const auto& e : *index) {
    if (!text.empty()) text += '\n';
    text += fmt::format("- {} (ID: {}", one_line(e.name), one_line(e.id));
    // `if constexpr` drops this line for a kind without the flag, so that kind's index entries
    // need no event_count field.
    if constexpr (Tools::lists_event_count) text += fmt::format(", ステップ: {}件", e.event_count);
    text += ')';
  }
  return text_result(std::move(text));
}

}  // namespace

Result<json> handlers::list_macros(const state::AppHandle& app) { return list_items<storage::MacroKind>(app); }
Result<json> handlers::list_scripts(const state::AppHandle& app) { return list_items<storage::ScriptKind>(app); }

Result<json> handlers::get_script(const state::AppHandle& app, const tool_args::GetScript& args) {
  auto script = resolve<storage::ScriptKind>(app, args.name_or_id);
  if (!script) return std::unexpected(script.error());
  return text_result(fmt::format("# {}\n\n```\n{}\n```", one_line(script->name), script->content));
}

namespace {
// Size, then syntax: the checks that create_script and update_script share.
Status check_script_content(const std::string& content) {
  // Size first, so that a text over the limit never reaches the parser.
  if (auto size = storage::check_script_content_size(content); !size) return size;
  auto parsed = script::parse_script(content);
  // The parser may report several errors; each goes on a line of its own in a single error text,
  // so a client can mend them together.
  if (!parsed) {
    std::string text = "構文エラー:";
    for (const auto& line : script::format_parse_error_lines(parsed.error())) text += "\n" + line;
    return fail(std::move(text));
  }
  return {};
}
}  // namespace

Result<json> handlers::create_script(const state::AppHandle& app, const tool_args::CreateScript& args) {
  // Nothing is stored unless the content passes. The name is not looked up, so an equal one
  // already in the store is not refused here; the ID in the answer is what names this script
  // exactly.
  if (auto ok = check_script_content(args.content); !ok) return std::unexpected(ok.error());
  storage::ScriptData script = storage::new_script_data(args.name, args.content);
  if (auto saved = app.storage.scripts().save_file(script); !saved) return std::unexpected(saved.error());
  return text_result(fmt::format("スクリプト \"{}\" を作成しました (ID: {})", one_line(args.name), script.id));
}

Result<json> handlers::update_script(const state::AppHandle& app, const tool_args::UpdateScript& args) {
  // The content is checked before the lookup, so a syntax error is reported even when the name
  // matches nothing.
  if (auto ok = check_script_content(args.content); !ok) return std::unexpected(ok.error());
  auto script = resolve<storage::ScriptKind>(app, args.name_or_id);
  if (!script) return std::unexpected(script.error());
  // Under the store's lock, so that a rename or move made meanwhile is kept.
  auto saved = app.storage.scripts().update_file(script->id, [&](storage::ScriptData& data) -> Status {
    data.content = args.content;
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  // This is the name as resolve read it, before the update; a rename made in between is kept in
  // the store but not shown here.
  return text_result(fmt::format("スクリプト \"{}\" を更新しました", one_line(script->name)));
}

Result<json> handlers::get_execution_log(const state::AppHandle& app, const tool_args::GetExecutionLog& args) {
  const std::uint64_t limit = args.limit;
  auto log = app.storage.log().load();
  if (!log) return std::unexpected(log.error());
  // Bounds the loop by both the limit and the log: a limit of 10 with 3 entries gives 3, taken
  // from the front of the log. An empty log makes this 0 and gets the plain answer below, not an
  // error.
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

Result<json> handlers::get_macro(const state::AppHandle& app, const tool_args::GetMacro& args) {
  auto macro = resolve<storage::MacroKind>(app, args.name_or_id);
  if (!macro) return std::unexpected(macro.error());
  std::string text = fmt::format("# {}\nID: {}", one_line(macro->name), one_line(macro->id));
  if (!macro->description.empty()) text += fmt::format("\n説明: {}", macro->description);
  text += fmt::format("\nステップ数: {}\n\nステップ一覧:", macro->events.size());
  // Steps are numbered from 1 in the order they are stored, right-aligned to four places so that
  // the lines keep their columns up to step 9999.
  std::size_t number = 0;
  for (const auto& event : macro->events) {
    text += fmt::format("\n  {:>4}. {}", ++number, format_macro_step(event));
  }
  return text_result(std::move(text));
}

Result<json> handlers::macro_to_script(const state::AppHandle& app, const tool_args::MacroToScript& args) {
  auto macro = resolve<storage::MacroKind>(app, args.name_or_id);
  if (!macro) return std::unexpected(macro.error());
  // Saves nothing: the converted text only goes back to the client, which has to pass it to
  // create_script or update_script to keep it.
  return text_result(fmt::format(
      "マクロ \"{}\" をSCRに変換しました。create_script または update_script で保存できます。\n\n```\n{}\n```",
      one_line(macro->name), script::convert_macro_to_script(*macro)));
}

Result<json> handlers::list_images(const state::AppHandle& app) {
  auto images = app.storage.images().list();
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
Result<json> delete_item(const state::AppHandle& app, const std::string& name_or_id) {
  using Tools = KindTools<Kind>;
  // The lookup turns a name into an ID and the deletion goes by that ID. As resolve loads the
  // item's file, an item that cannot be read ends here with its error and is not deleted.
  auto item = resolve<Kind>(app, name_or_id);
  if (!item) return std::unexpected(item.error());
  if (auto ok = Tools::store(app).delete_file(item->id); !ok) return std::unexpected(ok.error());
  return text_result(fmt::format("{} \"{}\" を削除しました。", Tools::noun, one_line(item->name)));
}

// ---- run control ----

bool busy(const state::AppState& st) { return st.script.running.load() || st.player.running.load(); }

// The busy rule comes before the lookup; the kind's start may still find
// the runner taken, when someone started a run while the file was read.
template <class Kind, class Args>
Result<json> run_item(const state::AppHandle& app, const Args& args) {
  using Tools = KindTools<Kind>;
  const double speed = args.speed;
  const std::uint32_t loops = args.loop_count;
  if (busy(app.state)) return fail(std::string(kBusyText));
  auto item = resolve<Kind>(app, args.name_or_id);
  if (!item) return std::unexpected(item.error());
  // Start makes the final decision on whether the runner is free; the check above only spares the
  // file read in the common busy case.
  if (auto started = Tools::start(app, *item, speed, loops); !started) return std::unexpected(started.error());
  // The format comes from the kind's traits at run time, so the compiler does not check it here:
  // started_text must be a valid format for one string argument, or fmt throws.
  return text_result(fmt::format(fmt::runtime(Tools::started_text), one_line(item->name)));
}
}  // namespace

// MCP clamps a run's speed into the range every surface shares.
static_assert(tool_args::RunScript::speed_min == core::kMinRunSpeed &&
              tool_args::RunScript::speed_max == core::kMaxRunSpeed);
static_assert(tool_args::RunMacro::speed_min == core::kMinRunSpeed &&
              tool_args::RunMacro::speed_max == core::kMaxRunSpeed);

Result<json> handlers::delete_macro(const state::AppHandle& app, const tool_args::DeleteMacro& args) {
  return delete_item<storage::MacroKind>(app, args.name_or_id);
}
Result<json> handlers::delete_script(const state::AppHandle& app, const tool_args::DeleteScript& args) {
  return delete_item<storage::ScriptKind>(app, args.name_or_id);
}
Result<json> handlers::run_script(const state::AppHandle& app, const tool_args::RunScript& args) {
  return run_item<storage::ScriptKind>(app, args);
}
Result<json> handlers::run_macro(const state::AppHandle& app, const tool_args::RunMacro& args) {
  return run_item<storage::MacroKind>(app, args);
}

Result<json> handlers::stop_playback(const state::AppHandle& app) {
  // Both are asked without checking which one runs, so the answer is the same when nothing does.
  // It does not wait for the run to end; wait_for_completion does that.
  app.state.player.request_stop();
  app.state.script.request_stop();
  return text_result("実行を停止しました。");
}

Result<json> handlers::get_status(const state::AppHandle& app) {
  const bool recording = app.state.recorder.active.load();
  const bool playing = app.state.player.running.load();
  const bool scripting = app.state.script.running.load();
  // One word for the whole state, recording before macro before script when several flags are set;
  // the lines below still show each flag. The flags are read one after another, not as one
  // snapshot.
  const char* word = recording ? "recording" : playing ? "playing_macro" : scripting ? "running_script" : "idle";
  return text_result(fmt::format("状態: {}\n- 記録中: {}\n- マクロ再生中: {}\n- スクリプト実行中: {}", word,
                                 yes_no(recording), yes_no(playing), yes_no(scripting)));
}

Result<json> handlers::wait_for_completion(const state::AppHandle& app, const tool_args::WaitForCompletion& args,
                                           const std::atomic<bool>* stop) {
  // The blocking form of the wait: each check gives either the answer or the pause before the next
  // one. When `stop` is set, nap returns early and the following check answers at once, so the
  // loop ends.
  CompletionWait wait(app, args);
  while (true) {
    auto step = wait.check(stop && stop->load());
    if (auto* answer = std::get_if<json>(&step)) return std::move(*answer);
    nap(app, std::get<milliseconds>(step), stop);
  }
}

// ---- screen and reference ----

Result<json> handlers::capture_screen(const state::AppHandle& app) {
  auto image = engine::capture_primary_screen(app.platform.screen);
  if (!image) return std::unexpected(image.error());
  return image_result(*image);
}

Result<json> image_result(const RgbaImage& image) {
  const std::uint64_t w = image.width, h = image.height;
  // Dividing first keeps w * h * 4 from wrapping around in 64 bits, and the test for 0 keeps the
  // division valid. The next line then needs the buffer to hold the whole picture: 2 x 3 pixels
  // take 24 bytes. A longer buffer passes, and just its first w * h * 4 bytes are encoded.
  if (w != 0 && h > UINT64_MAX / 4 / w) return fail("画像データの構築に失敗しました");
  if (w * h * 4 > image.rgba.size()) return fail("画像データの構築に失敗しました");
  auto png = png_encode_rgba(image.width, image.height,
                             std::span<const std::uint8_t>(image.rgba.data(), static_cast<std::size_t>(w * h * 4)));
  if (!png) return std::unexpected(png.error());
  json item{{"data", velistra::base64_encode(*png)}, {"mimeType", "image/png"}, {"type", "image"}};
  return json{{"content", json::array({item})}};
}

Result<json> handlers::get_scr_reference(const state::AppHandle&) { return text_result(scr_reference_text()); }

CompletionWait::CompletionWait(const state::AppHandle& app, const json& arguments)
    : CompletionWait(app, tool_args::WaitForCompletion::read(arguments)) {}

// The three seconds for a run to appear count from construction, not from the first check, so
// build the object when the wait begins. They let a client call this right after asking for a run
// that is not yet marked as running.
CompletionWait::CompletionWait(const state::AppHandle& app, const tool_args::WaitForCompletion& args)
    : app_(app),
      timeout_ms_(args.timeout_ms),
      appear_deadline_(app.platform.clock.monotonic() + std::chrono::seconds(3)) {}

std::variant<json, milliseconds> CompletionWait::check(bool stopping) {
  const state::RunFlags& player = app_.state.player;
  const state::RunFlags& script = app_.state.script;
  const auto now = app_.platform.clock.monotonic();
  // First phase: until a run is seen, each check looks again and asks for a short 100 ms pause.
  // Once one is seen, the flags and claim counts stay fixed for the rest of the wait, and this
  // block is skipped.
  if (!started_) {
    // Claims first: a run claimed between the two reads counts as waited for.
    player_claims_ = player.claims.load();
    script_claims_ = script.claims.load();
    player_ = player.running.load();
    script_ = script.running.load();
    if (!player_ && !script_) {
      if (now >= appear_deadline_ || stopping)
        return text_result("実行中のスクリプト・マクロはありません（アイドル状態）");
      return milliseconds(100);
    }
    started_ = true;
    // The timeout counts from here, so time spent waiting for a run to appear is not charged to
    // it.
    start_ = now;
  }
  const auto elapsed = std::chrono::duration_cast<milliseconds>(now - start_);
  // A changed claim count means that another run has taken over. If the count was 4 at the start
  // and is now 5, the awaited run is over even though `running` is true; without this,
  // back-to-back runs would look like one endless run.
  const bool player_on = player_ && player.running.load() && player.claims.load() == player_claims_;
  const bool script_on = script_ && script.running.load() && script.claims.load() == script_claims_;
  // Tested before the timeout, so a run that has ended by the time the limit is reached is
  // reported as finished.
  if (!player_on && !script_on) return text_result(fmt::format("実行完了（経過: {}ms）", elapsed.count()));
  // The limit is looked at only when check is called: with 500 ms pauses, a timeout of 1200 ms is
  // answered at about 1500 ms. A server shutdown gives the same answer, whatever time has passed.
  if (static_cast<std::uint64_t>(elapsed.count()) >= timeout_ms_ || stopping) {
    return text_result(fmt::format("タイムアウト（{}ms）。stop_playbackで停止できます。", timeout_ms_));
  }
  return milliseconds(500);
}

json text_result(std::string text) {
  // json::array makes the one-item list an array explicitly; in bare braces, nlohmann reads
  // elements that look like key-value pairs as an object.
  return json{{"content", json::array({json{{"text", std::move(text)}, {"type", "text"}}})}};
}

namespace {
// A listed item whose file does not read: the store's text and its cause
// (what was wrong with the file), never "not found".
std::unexpected<Error> unreadable(const Error& e) {
  std::string text = e.message;
  // Walks the chain of causes from the outermost inwards, giving "message: cause: deeper cause".
  for (auto cause = e.cause; cause; cause = cause->cause) text += ": " + cause->message;
  return fail(std::move(text));
}
}  // namespace

template <class Kind>
Result<typename Kind::Data> resolve(const state::AppHandle& app, const std::string& key) {
  using Tools = KindTools<Kind>;
  // The key is tried as an ID if it has the form of one, then as a name. A failed load does not
  // tell a missing item from a damaged file, so the error is kept until the index shows whether
  // the ID is listed. If it is not, the key may still be the name of some item.
  std::optional<Error> by_id;
  if (storage::validate_uuid_id(key)) {
    auto found = Tools::store(app).load_file(key);
    if (found) return found;
    by_id = found.error();
  }
  auto index = Tools::store(app).load_index();
  if (!index) return std::unexpected(index.error());
  for (const auto& e : *index) {
    if (by_id && e.id == key) return unreadable(*by_id);
  }
  for (const auto& e : *index) {
    // Names need not be unique: the first match in index order is taken, and if its file does not
    // load, that is the answer; later items of the same name are not tried.
    if (e.name != key) continue;
    auto found = Tools::store(app).load_file(e.id);
    if (!found) return unreadable(found.error());
    return found;
  }
  return fail(fmt::format("{}が見つかりません: \"{}\"", Tools::noun, one_line(key)));
}

// The template's body is in this file alone, so these two lines provide the code that other files
// link to; a new kind needs a line of its own.
template Result<storage::MacroData> resolve<storage::MacroKind>(const state::AppHandle&, const std::string&);
template Result<storage::ScriptData> resolve<storage::ScriptKind>(const state::AppHandle&, const std::string&);

Status KindTools<storage::MacroKind>::start(const state::AppHandle& app, const storage::MacroData& macro, double speed,
                                            std::uint32_t loop_count) {
  if (!engine::start_macro_playback(app, macro, speed, loop_count)) return fail(std::string(kBusyText));
  return {};
}

Status KindTools<storage::ScriptKind>::start(const state::AppHandle& app, const storage::ScriptData& script,
                                             double speed, std::uint32_t loop_count) {
  auto started = script::start_loaded_script(app, app.events, script, speed, loop_count);
  if (!started) return std::unexpected(started.error());
  // Two kinds of failure: an error from the start itself is passed on above, while a plain false
  // means the runner was already taken and becomes the busy text.
  if (!*started) return fail(std::string(kBusyText));
  return {};
}

std::string format_macro_step(const storage::MacroEvent& event) {
  using E = storage::MacroEvent;
  // Left is also the fallback after the switch, so the lambda returns a name for every value.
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
        // Each branch is compiled just for its own event type, so it may use fields the others
        // lack. The last `else` takes whatever is left: a new event type with a `delay` would
        // compile and be shown as Wait unless it gets a branch here.
        if constexpr (std::is_same_v<T, E::KeyDown>)
          return fmt::format("KeyDown {} (delay: {}ms)", script::vk_to_key_name(e.vk), e.delay);
        else if constexpr (std::is_same_v<T, E::KeyUp>)
          return fmt::format("KeyUp {} (delay: {}ms)", script::vk_to_key_name(e.vk), e.delay);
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

Result<json> call_tool(const state::AppHandle& app, const std::string& name, const json& args,
                       const std::atomic<bool>* stop) {
  // Names must match exactly, case included. The arguments go on unchecked from here; reading them
  // is up to the table entry's `call`, which also gets `stop` so that a long wait can be cut
  // short.
  for (const auto& t : kToolTable)
    if (t.name == name) return t.call(app, args, stop);
  return fail(fmt::format("Unknown tool: {}", one_line(name)));
}

}  // namespace velistra::mcp
