#pragma once
// A simulated desktop for unit tests: a framebuffer, windows with z-order and
// focus, a cursor, a clipboard, a log of synthesised input (also echoed to the
// hook marked injected), scripted OCR results and prompt answers, and a
// virtual clock. Every member is thread-safe.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/virtual_clock.h"

namespace velistra::platform::sim {

// One synthesised input, as the log keeps it.
struct KeyDown {
  HookKey key;
  friend bool operator==(const KeyDown&, const KeyDown&) = default;
};
struct KeyUp {
  HookKey key;
  friend bool operator==(const KeyUp&, const KeyUp&) = default;
};
struct ButtonDown {
  HookButton button;
  friend bool operator==(const ButtonDown&, const ButtonDown&) = default;
};
struct ButtonUp {
  HookButton button;
  friend bool operator==(const ButtonUp&, const ButtonUp&) = default;
};
struct MoveTo {
  double x, y;
  friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct Wheel {
  std::int64_t dx, dy;
  friend bool operator==(const Wheel&, const Wheel&) = default;
};
struct TypeUnit {
  char16_t unit;
  friend bool operator==(const TypeUnit&, const TypeUnit&) = default;
};
using SynthInput = std::variant<KeyDown, KeyUp, ButtonDown, ButtonUp, MoveTo, Wheel, TypeUnit>;

struct SynthRecord {
  SynthInput input;
  std::chrono::nanoseconds at{0};  // virtual time of the clock when synthesised
};

struct SimWindow {
  WindowId id{};
  std::string title;
  bool visible = true;  // false: hidden (not listed as visible)
  bool minimized = false;
  bool maximized = false;
  PointI origin{};  // outer top-left corner
  Size size{640, 480};
  bool refuses_close = false;  // a program that keeps its window open
};

struct PromptRecord {
  std::string message;
  std::string caption;
};

class SimDesktop final : public PlatformBackend {
 public:
  explicit SimDesktop(Size screen = {1920, 1080}, VirtualClock::Mode clock_mode = VirtualClock::Mode::Auto);
  ~SimDesktop() override;
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  Platform platform() override;
  VirtualClock& clock();

  // Framebuffer (black at start). Painting outside the screen is clipped.
  void fill_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, Rgb colour);
  void paint(std::int32_t x, std::int32_t y, const RgbaImage& image);
  RgbaImage framebuffer() const;
  // Makes capture and pixel fail with this text until cleared (nullopt).
  void fail_screen(std::optional<std::string> message);
  void set_screen_size(Size size);  // resizes and clears the framebuffer

  // Windows; the newest is in front and gets the focus when visible.
  WindowId add_window(SimWindow window);
  void remove_window(WindowId id);
  std::optional<SimWindow> window(WindowId id) const;
  std::vector<SimWindow> windows_front_to_back() const;
  std::optional<WindowId> foreground() const;
  void set_foreground(std::optional<WindowId> id);  // without changing z-order
  std::vector<WindowId> close_requests() const;

  // Cursor.
  PointI cursor() const;
  void set_cursor(PointI p);
  void fail_cursor(bool fail);

  // Clipboard.
  std::string clipboard_text() const;
  void set_clipboard_text(std::string text);
  void fail_clipboard(std::optional<std::string> message);

  // Synthesised input.
  std::vector<SynthRecord> synth_log() const;
  void clear_synth_log();
  // The typed units of the log decoded to UTF-8 (unpaired surrogates as U+FFFD).
  std::string typed_text() const;
  void fail_input(std::optional<std::string> message);

  // Input of the "user": delivered to the hook unmarked.
  void user_input(HookEvent event);
  // Waits (real time) until every queued hook event reached the listener.
  bool flush_hook(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool hook_listening() const;
  void fail_hook(std::optional<std::string> message);  // listen() fails at once

  // OCR: results handed out in order; with none queued the text is empty.
  void queue_ocr(Result<std::string> result);
  std::vector<RgbaImage> ocr_images() const;

  // Dialogs: prompt answers handed out in order; with none queued the answer
  // is empty.
  void queue_prompt(Result<std::string> answer);
  // From now on a prompt stays open until its stop comes, then is cancelled.
  void hold_prompts();
  std::vector<PromptRecord> prompts() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velistra::platform::sim
