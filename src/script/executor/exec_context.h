#pragma once
// Everything one script execution works against: the run's flags, speed and
// variables, the desktop, the stores, and the keys and buttons it holds.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "engine/player.h"
#include "platform/platform.h"
#include "script/executor/path_policy.h"
#include "script/executor/http_client.h"
#include "storage/schema/macro.h"

namespace velistra::script {

using NumberVars = std::unordered_map<std::string, double>;
using StringVars = std::unordered_map<std::string, std::string>;

// The outcome of one command.
struct ExecFlow {
  enum Kind : std::uint8_t { Continue, Break, Stopped, Error };
  Kind kind = Continue;
  std::string message;  // Error only

  static ExecFlow ok() { return {}; }
  static ExecFlow brk() { return {Break, {}}; }
  static ExecFlow stopped() { return {Stopped, {}}; }
  static ExecFlow error(std::string message) { return {Error, std::move(message)}; }
  bool is_continue() const { return kind == Continue; }
  friend bool operator==(const ExecFlow&, const ExecFlow&) = default;
};

// A script or macro as the stores list it.
struct NamedEntry {
  std::string id;
  std::string name;
};

// The stores as the executor reads them. A failed listing counts as empty.
class ScriptLibrary {
 public:
  virtual ~ScriptLibrary() = default;
  virtual std::vector<NamedEntry> script_entries() = 0;
  virtual Result<std::string> script_content(const std::string& id) = 0;
  virtual std::vector<NamedEntry> macro_entries() = 0;
  virtual Result<storage::MacroData> macro(const std::string& id) = 0;
  // The named template image, decoded; any failure (no such image, a file
  // that is no PNG, one larger than max_width x max_height) is an error.
  virtual Result<RgbaImage> template_image(std::string_view name, std::uint32_t max_width,
                                           std::uint32_t max_height) = 0;
  // The settings' "find_image_threshold", 0.85 when the settings cannot be read.
  virtual double default_find_threshold() = 0;
};

// Replacements for the engine's matcher and text recognition (tests); an
// empty member means the engine's own.
struct ScreenOps {
  std::function<std::optional<platform::PointI>(const RgbaImage& screen, const RgbaImage& templ, double threshold)>
      find_template;
  std::function<Result<std::string>(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)> ocr_region;
};

// What a run needs from outside; shared by every command of the run.
struct ExecEnv {
  platform::Platform platform;
  std::shared_ptr<ScriptLibrary> library;  // never null
  ScreenOps screen_ops;
  std::optional<PathPolicy> paths;  // default_path_policy() per command when unset
  HttpOptions http;
  // Shows NOTIFY's box; empty: the platform's show_message.
  std::function<void(std::string text)> spawn_notify;
};

struct ExecContext {
  const std::atomic<bool>& stop;
  const std::atomic<bool>& pause;
  double speed;
  NumberVars& numbers;
  StringVars& strings;
  ExecEnv& env;
  engine::HeldInput& held;
  // When the last timed step (a wait, a hold, a typing pace) was due to end.
  // Back-to-back timed commands run against this one schedule, so that
  // oversleeping does not add up; a command doing work of its own clears it.
  std::optional<platform::MonoTime> schedule = std::nullopt;

  platform::Clock& clock() const { return env.platform.clock; }
};

}  // namespace velistra::script
