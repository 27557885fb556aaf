// velistra_command_host: the real dispatcher with every registered handler,
// the stores, the engine and the script runner on the simulated desktop and
// the headless shell. The data folder is found from the environment as the
// program finds it (XDG_CONFIG_HOME, else HOME).
//
// Standard input, one JSON object a line:
//   {"cmd": "<name>", "args": {...}}     a page command
//   {"host": "<what>", ...}              a step of the simulated desktop:
//     "wait"            until every command sent so far has replied
//     "wait_idle"       "wait", then until no playback and no script run is on
//     "sleep", "ms"     pause reading for that long
//     "window", "x", "y"[, "title"]   puts one window in front at (x, y)
//     "no_window"       removes the windows put there
//     "relative_coords", "on"         the setting, without writing it
//     "input", "type": "move" (x, y) | "wheel" (dx, dy) | "key_down"/"key_up" (vk)
//                      | "button_down"/"button_up" (button)   user input to the hook
//     "synth_log"       answers the synthesised input since the last call
// Standard output, one line each, flushed: {"ok": <result>} or
// {"err": "<text>"} per reply in the order they complete, and
// {"event": "<name>", "payload": <payload>} per emitted event; every host
// step answers too, {"ok": null} ("synth_log": {"ok": [...]}) or
// {"err": "host: ..."}, once it is done. At the end of
// the input it waits for every reply, stops what still runs, and ends.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/keymap.h"
#include "engine/recorder.h"
#include "app/data_dir.h"
#include "app/dispatcher.h"
#include "app/all_commands.h"
#include "app/startup.h"
#include "state/app_state.h"
#include "core/task_pool.h"
#include "platform/sim/sim_desktop.h"
#include "shell/headless/headless_shell.h"

using namespace velistra;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

std::mutex out_mutex;

void write_line(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string dump(const ordered_json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The headless shell, with every emitted event also written out.
class EchoShell final : public shell::Shell {
 public:
  std::shared_ptr<shell::Window> window(std::string_view label) override { return inner.window(label); }
  Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig& c) override {
    return inner.create_window(c);
  }
  std::vector<std::string> window_labels() override { return inner.window_labels(); }
  Status emit(std::string_view event, const ordered_json& payload) override {
    ordered_json line;
    line["event"] = event;
    line["payload"] = payload;
    write_line(dump(line));
    return inner.emit(event, payload);
  }
  Status emit_to(std::string_view label, std::string_view event, const ordered_json& payload) override {
    ordered_json line;
    line["event"] = event;
    line["payload"] = payload;
    line["to"] = label;
    write_line(dump(line));
    return inner.emit_to(label, event, payload);
  }
  bool is_main_thread() const override { return inner.is_main_thread(); }
  void post(std::function<void()> work) override { inner.post(std::move(work)); }
  std::optional<std::filesystem::path> save_file_dialog(const shell::FileFilter& f, std::string_view name) override {
    return inner.save_file_dialog(f, name);
  }
  std::optional<std::filesystem::path> open_file_dialog(const shell::FileFilter& f) override {
    return inner.open_file_dialog(f);
  }
  void set_invoke_handler(shell::InvokeHandler handler) override { inner.set_invoke_handler(std::move(handler)); }
  Result<int> run(const std::vector<shell::WindowConfig>& windows, shell::SetupHook setup) override {
    return inner.run(windows, std::move(setup));
  }
  void exit(int code) override { inner.exit(code); }

  shell::HeadlessShell inner;
};

// Counts the calls that have not replied yet.
class Outstanding {
 public:
  void add() {
    std::lock_guard lock(m_);
    ++n_;
  }
  void done() {
    std::lock_guard lock(m_);
    --n_;
    cv_.notify_all();
  }
  void wait_zero() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return n_ == 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int n_ = 0;
};

class LineResponder final : public shell::Responder {
 public:
  explicit LineResponder(Outstanding& outstanding) : outstanding_(outstanding) { outstanding_.add(); }
  ~LineResponder() override {
    if (!settled_) outstanding_.done();
  }
  void resolve(std::string compact_json) override {
    if (settle()) write_line("{\"ok\":" + compact_json + "}");
  }
  void reject(std::string message) override {
    if (settle()) write_line(dump(ordered_json{{"err", message}}));
  }

 private:
  bool settle() {
    std::lock_guard lock(m_);
    if (settled_) return false;
    settled_ = true;
    outstanding_.done();
    return true;
  }
  Outstanding& outstanding_;
  std::mutex m_;
  bool settled_ = false;
};

void reply_ok(const ordered_json& value) { write_line(dump(ordered_json{{"ok", value}})); }
void reply_err(const std::string& text) { write_line(dump(ordered_json{{"err", text}})); }

struct Host {
  platform::sim::SimDesktop& desktop;
  state::AppState& state;
  Outstanding& outstanding;
  std::vector<platform::WindowId> windows;
  std::size_t synth_seen = 0;

  void wait_idle() {
    outstanding.wait_zero();
    for (int i = 0; i < 6000 && (state.player.running || state.script.running); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A run clears its flag just before its last event goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  void step(const json& line) {
    const std::string what = line.value("host", "");
    if (what == "wait") {
      outstanding.wait_zero();
      reply_ok(nullptr);
    } else if (what == "wait_idle") {
      wait_idle();
      reply_ok(nullptr);
    } else if (what == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(line.value("ms", 0)));
      reply_ok(nullptr);
    } else if (what == "window") {
      for (auto id : windows) desktop.remove_window(id);
      platform::sim::SimWindow w;
      w.title = line.value("title", "window");
      w.origin = {line.value("x", 0), line.value("y", 0)};
      windows = {desktop.add_window(w)};
      reply_ok(nullptr);
    } else if (what == "no_window") {
      for (auto id : windows) desktop.remove_window(id);
      windows.clear();
      desktop.set_foreground(std::nullopt);
      reply_ok(nullptr);
    } else if (what == "relative_coords") {
      state.settings.lock()->use_relative_coords = line.value("on", false);
      reply_ok(nullptr);
    } else if (what == "input") {
      input(line);
    } else if (what == "synth_log") {
      synth_log();
    } else {
      reply_err("host: unknown step " + what);
    }
  }

  void input(const json& line) {
    using T = platform::HookEvent::Type;
    platform::HookEvent e;
    const std::string type = line.value("type", "");
    if (type == "move") {
      e.type = T::PointerMoved;
      e.x = line.value("x", 0.0);
      e.y = line.value("y", 0.0);
    } else if (type == "wheel") {
      e.type = T::WheelScrolled;
      e.delta_x = line.value("dx", 0);
      e.delta_y = line.value("dy", 0);
    } else if (type == "key_down" || type == "key_up") {
      auto key = engine::vk_to_key(line.value("vk", 0u));
      if (!key) return reply_err("host: no key for that vk");
      e.type = type == "key_down" ? T::KeyPressed : T::KeyReleased;
      e.key = *key;
    } else if (type == "button_down" || type == "button_up") {
      e.type = type == "button_down" ? T::ButtonPressed : T::ButtonReleased;
      const std::string b = line.value("button", "left");
      e.button.kind = b == "right"    ? platform::HookButton::Right
                      : b == "middle" ? platform::HookButton::Middle
                                      : platform::HookButton::Left;
    } else {
      return reply_err("host: unknown input " + type);
    }
    auto& rec = state.recorder;
    const bool recording = rec.active && !rec.paused;
    const std::size_t before = rec.input_buffer.lock()->size();
    desktop.user_input(e);
    desktop.flush_hook();
    // The drain takes the input off its channel on its own thread; a stop
    // that came first would drop it.
    for (int i = 0; i < 400; ++i) {
      if (recording && rec.input_buffer.lock()->size() > before) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(recording ? 5 : 1));
      if (!recording && i >= 5) break;
    }
    reply_ok(nullptr);
  }

  void synth_log() {
    auto log = desktop.synth_log();
    ordered_json out = ordered_json::array();
    for (std::size_t i = synth_seen; i < log.size(); ++i) {
      std::visit(
          [&](const auto& in) {
            using I = std::decay_t<decltype(in)>;
            namespace s = platform::sim;
            if constexpr (std::is_same_v<I, s::MoveTo>) {
              out.push_back({{"move", {in.x, in.y}}});
            } else if constexpr (std::is_same_v<I, s::Wheel>) {
              out.push_back({{"wheel", {in.dx, in.dy}}});
            } else if constexpr (std::is_same_v<I, s::KeyDown>) {
              out.push_back({{"key_down", engine::key_to_vk(in.key)}});
            } else if constexpr (std::is_same_v<I, s::KeyUp>) {
              out.push_back({{"key_up", engine::key_to_vk(in.key)}});
            } else if constexpr (std::is_same_v<I, s::ButtonDown>) {
              out.push_back({{"button_down", static_cast<int>(in.button.kind)}});
            } else if constexpr (std::is_same_v<I, s::ButtonUp>) {
              out.push_back({{"button_up", static_cast<int>(in.button.kind)}});
            } else {
              out.push_back({{"type_unit", static_cast<int>(in.unit)}});
            }
          },
          log[i].input);
    }
    synth_seen = log.size();
    reply_ok(out);
  }
};

}  // namespace

int main() {
  platform::sim::SimDesktop desktop({1280, 720});
  platform::Platform sim = desktop.platform();
  // Real time, so that runs and recordings take as long as they say.
  platform::SystemClock real_clock;
  platform::Platform devices{sim.input,     sim.cursor, sim.hook,    sim.screen, sim.windows,
                             sim.clipboard, sim.ocr,    sim.dialogs, real_clock};
  EchoShell shell;
  const storage::DataFolder data(app::data_dir_from_environment());
  auto created = app::build_app_state(data);
  state::AppHandle app{*created.state, shell, devices, data};
  engine::RecorderThreads recorder_threads(app.state.recorder, devices.hook, devices.clock);
  (void)recorder_threads.start();
  // Input sent before the hook listens would be lost.
  for (int i = 0; i < 1000 && !desktop.hook_listening(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  commands::CommandRegistry registry;
  if (auto ok = app::register_all_commands(registry); !ok) {
    std::fprintf(stderr, "velistra_command_host: %s\n", ok.error().message.c_str());
    return 1;
  }
  core::TaskPool pool(8);
  app::Dispatcher dispatcher(app, shell, std::move(registry), pool);
  Outstanding outstanding;
  Host host{desktop, app.state, outstanding, {}, 0};

  // The main thread runs the shell's loop, as in the program, so that
  // handlers that need the main thread get it; input is read beside it.
  std::thread reader([&] {
    std::string text;
    while (std::getline(std::cin, text)) {
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      json line = json::parse(text, nullptr, false);
      if (!line.is_object()) {
        reply_err("host: not a JSON object: " + text);
        continue;
      }
      if (line.contains("host")) {
        host.step(line);
        continue;
      }
      if (!line.contains("cmd") || !line["cmd"].is_string()) {
        reply_err("host: no \"cmd\" in: " + text);
        continue;
      }
      shell::IpcCall call;
      call.command = line["cmd"].get<std::string>();
      call.args = line.contains("args") ? line["args"] : json::object();
      call.window_label = "main";
      // Counted as sent now; invoked on the main thread in input order.
      auto reply = std::make_shared<LineResponder>(outstanding);
      shell.post([&dispatcher, call = std::move(call), reply]() mutable {
        dispatcher.invoke(std::move(call), std::move(reply));
      });
    }
    outstanding.wait_zero();
    // Let what still runs see its stop, so its last events are written too.
    app.state.player.request_stop();
    app.state.script.request_stop();
    host.wait_idle();
    shell.exit(0);
  });
  shell::WindowConfig main_window;
  main_window.label = "main";
  (void)shell.run({main_window}, nullptr);
  reader.join();
  std::fflush(stdout);
  // Runs have stopped (wait_idle); the workers, then the recorder's threads
  // end as their owners go out of scope.
  return 0;
}
