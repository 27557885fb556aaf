/*
 * Answers the host calls of the tools from plain containers that a test fills and inspects
 * directly, with no files, devices or real runs. An item lives in two places, a vector that gives
 * the listing order and a map from ID to data, and the helpers that add, create or delete one
 * change both together. Starting a run only writes a line into a list, under a mutex because
 * requests can arrive on other threads. Whether something is running is decided by flags the test
 * sets itself.
 */
#pragma once
// An in-memory ToolHost for the endpoint and dispatcher tests.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mcp/host.h"
#include "platform/platform.h"

namespace velistra::mcp::fakes {

// A start neither raises playing or scripting nor moves the claim counters. A test that needs a
// run in progress sets these by hand, and they are atomic so that it can do so while another
// thread reads them.
class FakeRuns : public RunControl {
 public:
  std::atomic<bool> recording{false}, playing{false}, scripting{false};
  std::atomic<bool> player_stop{false}, player_paused{false}, script_stop{false}, script_paused{false};
  // When set, both starts return false and leave no entry in started, as when another run got in
  // first.
  std::atomic<bool> lose_claim{false};
  std::atomic<std::uint64_t> player_runs{0}, script_runs{0};  // claims so far
  std::vector<std::string> started;  // "macro:<name>:<speed>:<loops>" / "script:..."
  std::mutex mutex;

  bool recording_active() override { return recording; }
  bool player_running() override { return playing; }
  bool script_running() override { return scripting; }
  std::uint64_t player_claims() override { return player_runs; }
  std::uint64_t script_claims() override { return script_runs; }
  // Lifts the pause before raising the stop, for both runners. The running flags stay as they are,
  // so the test chooses when a run is over.
  void stop_runs() override {
    player_paused = false;
    player_stop = true;
    script_paused = false;
    script_stop = true;
  }
  bool start_playback(const storage::MacroData& m, double speed, std::uint32_t loops) override {
    if (lose_claim) return false;
    std::lock_guard lock(mutex);
    // std::to_string writes a double with six decimals, so a macro m at speed 1 with 2 loops is
    // noted as "macro:m:1.000000:2".
    started.push_back("macro:" + m.name + ":" + std::to_string(speed) + ":" + std::to_string(loops));
    return true;
  }
  bool start_script_run(const storage::ScriptData& s, script::CommandList, double speed, std::uint32_t loops) override {
    if (lose_claim) return false;
    std::lock_guard lock(mutex);
    started.push_back("script:" + s.name + ":" + std::to_string(speed) + ":" + std::to_string(loops));
    return true;
  }
};

class FakeHost : public ToolHost {
 public:
  std::vector<IndexEntry> macro_index;  // newest first
  std::map<std::string, storage::MacroData> macros;
  std::vector<IndexEntry> script_index;
  std::map<std::string, storage::ScriptData> scripts;
  std::vector<LogLine> log;
  std::vector<ImageEntry> images;
  // Loading a macro or script by ID does not look at this, so a broken index can be told apart
  // from a missing item.
  std::string index_error;  // non-empty: both indexes fail with it
  // Two pixels in one row, opaque red and opaque blue: 2 * 1 * 4 = 8 bytes of RGBA.
  RgbaImage screen{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
  FakeRuns run_control;
  // Null means the system clock below. A test that sets its own clock keeps ownership and has to
  // keep it alive as long as the host.
  platform::Clock* clock_ = nullptr;
  platform::SystemClock system_clock;
  int next_id = 0;

  std::vector<IndexEntry>& index(ItemKind kind) { return kind == ItemKind::Macro ? macro_index : script_index; }

  Result<std::vector<IndexEntry>> load_index(ItemKind kind) override {
    if (!index_error.empty()) return fail(index_error);
    return index(kind);
  }
  Result<storage::MacroData> load_macro(const std::string& id) override {
    return find(macros, id, "マクロファイルの読み込みに失敗: ");
  }
  Result<storage::ScriptData> load_script(const std::string& id) override {
    return find(scripts, id, "スクリプトファイルの読み込みに失敗: ");
  }
  Result<std::string> create_script(const std::string& name, const std::string& content) override {
    char id[40];
    // The counter fills the last 12 digits, so the first ID ends in 000000000001. The text is 36
    // characters long and fits the buffer with its closing null. New scripts go to the front of
    // the index, as it is kept newest first.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++next_id);
    scripts[id] = script_data(id, name, content);
    script_index.insert(script_index.begin(), IndexEntry{id, name});
    return std::string(id);
  }
  Status update_script_content(const storage::ScriptData& s, const std::string& content) override {
    scripts[s.id].content = content;
    return {};
  }
  Status delete_item(ItemKind kind, const std::string& id) override {
    if (kind == ItemKind::Macro) {
      macros.erase(id);
    } else {
      scripts.erase(id);
    }
    // An ID that is not there removes nothing and still counts as success.
    std::erase_if(index(kind), [&](const IndexEntry& e) { return e.id == id; });
    return {};
  }
  Result<std::vector<LogLine>> load_execution_log() override { return log; }
  Result<std::vector<ImageEntry>> list_template_images() override { return images; }

  // Lines holding "BAD" are errors.
  ParsedScript parse_script(const std::string& content) override {
    ParsedScript parsed;
    std::size_t line = 1, start = 0;
    while (start <= content.size()) {
      std::size_t end = content.find('\n', start);
      std::string text = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (text.find("BAD") != std::string::npos) {
        parsed.error_lines.push_back("行 " + std::to_string(line) + ": 不明なコマンド");
      }
      if (end == std::string::npos) break;
      start = end + 1;
      ++line;
    }
    return parsed;
  }
  std::string macro_to_script(const storage::MacroData& m) override { return "# " + m.name + " から変換"; }
  std::string vk_to_key_name(std::uint32_t vk) override { return vk == 13 ? "ENTER" : "VK_" + std::to_string(vk); }
  Result<RgbaImage> capture_primary_screen() override { return screen; }
  RunControl& runs() override { return run_control; }
  platform::Clock& clock() override { return clock_ ? *clock_ : system_clock; }

  // Returns a copy of the item, or the failure text with the ID appended.
  template <class Data>
  static Result<Data> find(const std::map<std::string, Data>& items, const std::string& id, const char* failure) {
    auto it = items.find(id);
    if (it == items.end()) return fail(failure + id);
    return it->second;
  }
  static storage::ScriptData script_data(const std::string& id, const std::string& name, const std::string& content) {
    storage::ScriptData s;
    s.id = id;
    s.name = name;
    s.content = content;
    return s;
  }
  void add_macro(const std::string& id, const std::string& name, std::vector<storage::MacroEvent> events = {},
                 std::string description = "") {
    storage::MacroData m;
    m.id = id;
    m.name = name;
    m.description = std::move(description);
    m.events = std::move(events);
    // The step count is taken here, before the data is moved into the map. Added items go to the
    // end, so a test adds the newest first.
    macro_index.push_back(IndexEntry{id, name, m.events.size()});
    macros[id] = std::move(m);
  }
  void add_script(const std::string& id, const std::string& name, const std::string& content) {
    scripts[id] = script_data(id, name, content);
    script_index.push_back(IndexEntry{id, name});
  }
};

}  // namespace velistra::mcp::fakes
