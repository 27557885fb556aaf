/*
 * Runs script text against a simulated desktop whose clock and keyboard or mouse output pass
 * through wrappers with hooks. A hook fires on the thread that runs the script, right after a
 * sleep or a typed unit, so a test can flip a flag or change the desktop at an exact virtual
 * moment. The fixture builds a platform from these wrappers and the desktop's other devices, hands
 * it to the environment together with the in-memory library, and run() parses and executes text
 * against it. Variables, flags and held input live in the fixture and carry over from one run() to
 * the next within a test.
 */
#pragma once
// A script execution on the simulated desktop and its virtual clock, with an
// in-memory library of scripts, macros and template images.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/png.h"
#include "platform/sim/sim_desktop.h"
#include "script/executor/exec_context.h"
#include "script/executor/executor.h"
#include "script/executor/print_sink.h"
#include "script/parser/parser.h"
#include "support/temp_dir.h"

namespace velistra::script::testing {

class FakeLibrary final : public ScriptLibrary {
 public:
  struct Script {
    NamedEntry entry;
    std::string content;
  };
  struct Macro {
    NamedEntry entry;
    storage::MacroData macro;
  };
  std::vector<Script> scripts;
  std::vector<Macro> macros;
  // The transparent comparator lets template_image() look up a string_view without building a
  // string.
  std::map<std::string, RgbaImage, std::less<>> images;
  double threshold = 0.85;
  std::optional<std::string> load_failure;  // every script or macro load fails with it

  void add_script(std::string name, std::string content) {
    // The id comes from the position before the insert: the first script gets s0, the second s1.
    // Ids stay unique as long as nothing is removed from the list.
    scripts.push_back({{"s" + std::to_string(scripts.size()), std::move(name)}, std::move(content)});
  }
  void add_macro(std::string name, storage::MacroData macro) {
    macros.push_back({{"m" + std::to_string(macros.size()), std::move(name)}, std::move(macro)});
  }

  std::vector<NamedEntry> script_entries() override {
    std::vector<NamedEntry> out;
    for (auto& s : scripts) out.push_back(s.entry);
    return out;
  }
  Result<std::string> script_content(const std::string& id) override {
    // Checked before the lookup, so even an id that exists fails to load.
    if (load_failure) return fail(*load_failure);
    for (auto& s : scripts)
      if (s.entry.id == id) return s.content;
    return fail("missing");
  }
  std::vector<NamedEntry> macro_entries() override {
    std::vector<NamedEntry> out;
    for (auto& m : macros) out.push_back(m.entry);
    return out;
  }
  Result<storage::MacroData> macro(const std::string& id) override {
    if (load_failure) return fail(*load_failure);
    for (auto& m : macros)
      if (m.entry.id == id) return m.macro;
    return fail("missing");
  }
  // The two size arguments are ignored; the image comes back just as it was added.
  Result<RgbaImage> template_image(std::string_view name, std::uint32_t, std::uint32_t) override {
    auto it = images.find(name);
    if (it == images.end()) return fail("no such image");
    return it->second;
  }
  // Reads the member on each call, so a test can change the threshold between two runs.
  double default_find_threshold() override { return threshold; }
};

// The virtual clock with a hook after every sleep (to flip flags at a given
// virtual time from the run's own thread, deterministically).
class HookedClock final : public platform::Clock {
 public:
  explicit HookedClock(platform::sim::VirtualClock& inner) : inner_(inner) {}
  platform::MonoTime monotonic() override { return inner_.monotonic(); }
  platform::UtcTime utc() override { return inner_.utc(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    inner_.sleep_for(d);
    // The inner clock has already moved, so the hook gets the time at the end of the sleep. An
    // empty std::function would throw when called, hence the test.
    if (on_sleep) on_sleep(inner_.elapsed());
  }
  std::function<void(std::chrono::nanoseconds elapsed)> on_sleep;

 private:
  platform::sim::VirtualClock& inner_;
};

// Forwards to the desktop; calls a hook after every typed unit.
class HookedInput final : public platform::InputSynth {
 public:
  explicit HookedInput(platform::InputSynth& inner) : inner_(inner) {}
  Status key_down(platform::HookKey k) override { return inner_.key_down(k); }
  Status key_up(platform::HookKey k) override { return inner_.key_up(k); }
  Status button_down(platform::HookButton b) override { return inner_.button_down(b); }
  Status button_up(platform::HookButton b) override { return inner_.button_up(b); }
  Status move_to(double x, double y) override { return inner_.move_to(x, y); }
  Status wheel(std::int64_t dx, std::int64_t dy) override { return inner_.wheel(dx, dy); }
  Status type_unit(char16_t u) override {
    auto s = inner_.type_unit(u);
    // The unit has reached the desktop by now, so a hook that sets a stop flag on the third call
    // leaves exactly three units sent, if the run heeds the flag.
    if (on_type) on_type();
    return s;
  }
  std::function<void()> on_type;

 private:
  platform::InputSynth& inner_;
};

inline std::filesystem::path make_temp_dir(const std::string& tag) {
  return test_support::make_temp_dir("velistra-" + tag + "-");
}

class ExecFixture : public ::testing::Test {
 protected:
  // Relies on the declaration order of the members: desk comes first because clock and input refer
  // to it, and all of these and lib come before env, which is built from them.
  ExecFixture()
      : clock(desk.clock()), input(desk.platform().input), env{platform_with_hooks(), lib, {},
                                                               std::nullopt,          {},  nullptr} {
    dir = make_temp_dir("exec");
    // Set here and not in the initializer list, because dir is declared after env and is filled
    // only in this body.
    env.paths = PathPolicy{dir, {dir}, {}};
    env.spawn_notify = [this](std::string text) { notified.push_back(std::move(text)); };
    // The sink captures this but is installed outside the fixture, so the destructor has to clear
    // it before the members go away.
    set_print_sink([this](const std::string& line) { printed.push_back(line); });
  }
  ~ExecFixture() override {
    clear_print_sink();
    // With an error code, remove_all reports a file it cannot delete through ec instead of
    // throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Called while env is being initialised, so it may use only desk, clock, input and lib. The
  // values are positional and must follow the member order of Platform.
  platform::Platform platform_with_hooks() {
    platform::Platform base = desk.platform();
    return platform::Platform{input,          base.cursor, base.hook,    base.screen, base.windows,
                              base.clipboard, base.ocr,    base.dialogs, clock};
  }

  ExecContext ctx() { return ExecContext{stop, pause, speed, numbers, strings, env, held}; }

  // Parses and runs the text as one block; a parse failure fails the test.
  ExecFlow run(std::string_view text) {
    auto parsed = parse_script(text);
    if (!parsed) {
      ADD_FAILURE() << "parse failed: " << parsed.error().front().message << " (line " << parsed.error().front().line
                    << ")";
      // ADD_FAILURE does not leave the function. The error flow makes a caller's is_continue()
      // check fail too.
      return ExecFlow::error("parse");
    }
    // Replaces the list of the previous run and keeps the new one alive after run() returns.
    commands = std::move(*parsed);
    auto c = ctx();
    return run_block(commands, c);
  }

  // Virtual time since the clock started, with fractions kept: 1,500,000 ns gives 1.5.
  double elapsed_ms() { return std::chrono::duration<double, std::milli>(desk.clock().elapsed()).count(); }
  std::chrono::nanoseconds now() { return desk.clock().elapsed(); }

  void add_image(const std::string& name, const RgbaImage& image) { lib->images[name] = image; }

  platform::sim::SimDesktop desk;
  HookedClock clock;
  HookedInput input;
  // Shared with env, so scripts, images and thresholds changed by a test later on are seen by its
  // runs.
  std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
  ExecEnv env;
  std::filesystem::path dir;
  std::atomic<bool> stop{false};
  std::atomic<bool> pause{false};
  double speed = 1.0;
  NumberVars numbers;
  StringVars strings;
  engine::HeldInput held;
  CommandList commands;
  std::vector<std::string> printed;
  std::vector<std::string> notified;
};

}  // namespace velistra::script::testing
