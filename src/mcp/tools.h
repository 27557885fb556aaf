#pragma once
// The tool dispatcher of "tools/call" and the pieces all tools share: the
// two item kinds, the lookup of an item by id or name, and replies. The
// tools, their arguments and readers are the table mcp/tools.json. A tool's
// handler gets the program as a page command's does (state::AppHandle): the
// data folder's stores, the application state, the platform's devices.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/image.h"
#include "mcp/tool_arguments.h"
#include "state/app_state.h"
#include "storage/data_folder.h"
#include "storage/macro_store.h"
#include "storage/script_store.h"

namespace velistra::mcp {

// The tools that call_tool knows, in the catalogue's order (mcp/tools.json).
std::vector<std::string_view> tool_names();

// Runs one tool on `app`. `stop` (may be null) ends a long wait early when
// the server shuts down.
Result<nlohmann::json> call_tool(const state::AppHandle& app, const std::string& name, const nlohmann::json& arguments,
                                 const std::atomic<bool>* stop = nullptr);

// wait_for_completion as a series of checks, so that a server can wait with
// a timer instead of a thread. Each check gives the answer, or how long to
// wait before the next check. It waits for the runs going on when it first
// sees one, not for runs that start after them.
class CompletionWait {
 public:
  CompletionWait(const state::AppHandle& app, const nlohmann::json& arguments);
  CompletionWait(const state::AppHandle& app, const tool_args::WaitForCompletion& arguments);
  std::variant<nlohmann::json, std::chrono::milliseconds> check(bool stopping);

 private:
  state::AppHandle app_;  // a copy: the wait may outlive its caller's handle
  std::uint64_t timeout_ms_;
  platform::MonoTime appear_deadline_;
  platform::MonoTime start_{};
  bool started_ = false;
  // The runs waited for: those going on when the wait first saw one, told
  // from later runs (a scheduled run that starts as they end) by their claims.
  bool player_ = false, script_ = false;
  std::uint64_t player_claims_ = 0, script_claims_ = 0;
};

// {"content":[{"text":…,"type":"text"}]}
nlohmann::json text_result(std::string text);
// capture_screen's answer: the image as a PNG item, or the failure of an
// image whose pixels are fewer than its size says.
Result<nlohmann::json> image_result(const RgbaImage& image);

// What differs between macros and scripts to the tools, as data keyed on the
// storage kind: every tool that exists for both kinds (list, find, delete,
// run) is written once over storage::MacroKind and storage::ScriptKind, on
// the kind's store and run starter as the page commands use them.
template <class Kind>
struct KindTools;

template <>
struct KindTools<storage::MacroKind> {
  static constexpr std::string_view noun = "マクロ";
  static constexpr bool lists_event_count = true;
  static constexpr std::string_view started_text = "マクロ \"{}\" の再生を開始しました。";
  static const storage::MacroStore& store(const state::AppHandle& app) { return app.storage.macros(); }
  // Starts the run as "start_playback" does; the error is the tool's answer
  // (a lost claim: kBusyText).
  static Status start(const state::AppHandle& app, const storage::MacroData& macro, double speed,
                      std::uint32_t loop_count);
};

template <>
struct KindTools<storage::ScriptKind> {
  static constexpr std::string_view noun = "スクリプト";
  static constexpr bool lists_event_count = false;
  static constexpr std::string_view started_text =
      "スクリプト \"{}\" の実行を開始しました。完了後はget_execution_logで結果を確認できます。";
  static const storage::ScriptStore& store(const state::AppHandle& app) { return app.storage.scripts(); }
  // Starts the run as "run_script" does: the parser's error lines are the
  // answer, and so is a lost claim (kBusyText).
  static Status start(const state::AppHandle& app, const storage::ScriptData& script, double speed,
                      std::uint32_t loop_count);
};

// By id when the text has the form of a UUID and that item loads; else the
// newest index entry of that exact name. Defined for storage::MacroKind and
// storage::ScriptKind.
template <class Kind>
Result<typename Kind::Data> resolve(const state::AppHandle& app, const std::string& name_or_id);

// One line of get_macro's step list (without the number).
std::string format_macro_step(const storage::MacroEvent& event);

// The script-language reference document returned by get_scr_reference.
const std::string& scr_reference_text();

inline constexpr std::string_view kBusyText =
    "スクリプト/マクロが既に実行中です。wait_for_completion で完了を待つか stop_playback "
    "で停止してから実行してください。";

}  // namespace velistra::mcp
