#pragma once
// The automation layer every upper subsystem talks to: small interfaces, one
// per concern, bundled in `Platform`. Backends: platform/sim (tests),
// platform/x11 (the Linux desktop) and platform/win32 (velistra.exe). Upper
// layers never include a backend.
//
// Failure texts that callers pass on unchanged, named for what failed (each
// backend gives the same text when its own equivalent step fails):
//   capture / pixel: "幅・高さは正の値が必要です", "GetDC 失敗",
//                    "CreateCompatibleDC 失敗", "CreateCompatibleBitmap 失敗",
//                    "GetDIBits 失敗"
//   cursor:          "GetCursorPos failed"
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velistra::core {
class StopSignal;
}
#include "platform/hook_key.h"
#include "core/image.h"

namespace velistra::platform {

inline constexpr std::string_view kSizeNotPositive = "幅・高さは正の値が必要です";
// The screen cannot be reached at all.
inline constexpr std::string_view kScreenUnreachable = "GetDC 失敗";
// No surface to copy the screen into.
inline constexpr std::string_view kCaptureSurfaceFailed = "CreateCompatibleDC 失敗";
// No pixel buffer of the asked size.
inline constexpr std::string_view kCaptureBufferFailed = "CreateCompatibleBitmap 失敗";
// The copy or read of the pixels failed; never reported as a black picture.
inline constexpr std::string_view kReadPixelsFailed = "GetDIBits 失敗";
inline constexpr std::string_view kCursorUnreadable = "GetCursorPos failed";

struct PointI {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PointI&, const PointI&) = default;
};

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Synthesised keyboard and mouse input. Every call is one input (or one
// press+release pair for `type_unit`); failures are reported but callers may
// ignore them. The global hook sees this input with `injected` set.
class InputSynth {
 public:
  virtual ~InputSynth() = default;
  virtual Status key_down(HookKey key) = 0;
  virtual Status key_up(HookKey key) = 0;
  // Left, Right or Middle; Other presses button `number` where the backend can.
  virtual Status button_down(HookButton button) = 0;
  virtual Status button_up(HookButton button) = 0;
  // Absolute pointer move in screen pixels.
  virtual Status move_to(double x, double y) = 0;
  // Notches: positive dy is up, positive dx is right. The horizontal part is
  // sent first (if not 0), then the vertical part (if not 0).
  virtual Status wheel(std::int64_t dx, std::int64_t dy) = 0;
  // Types one UTF-16 code unit as a key press and release independent of the
  // keyboard layout. A surrogate pair arrives as two calls, high unit first.
  virtual Status type_unit(char16_t unit) = 0;
  // A key press that one of our own windows received, by the backend's key
  // code: its key when this synthesis sent it (or the server repeats a key
  // it holds), else none. Each sent press answers once.
  virtual std::optional<HookKey> own_key_press(std::uint32_t native_code) {
    (void)native_code;
    return std::nullopt;
  }
};

class Cursor {
 public:
  virtual ~Cursor() = default;
  // Fails with kCursorUnreadable.
  virtual Result<PointI> position() = 0;
  virtual Status set_position(PointI p) = 0;
};

using HookCallback = std::function<void(const HookEvent&)>;

// The global keyboard and mouse hook.
class InputHook {
 public:
  virtual ~InputHook() = default;
  // Installs the hook and calls `callback` on the calling thread, once per
  // input of the whole desktop, until `stop` is called. Returns at once with
  // an error when the hook cannot be installed; returns success after `stop`.
  // One listener at a time.
  virtual Status listen(HookCallback callback) = 0;
  // Makes a running `listen` return (from any thread); harmless otherwise.
  virtual void stop() = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;
  // The primary screen's size; {0, 0} when it cannot be read.
  virtual Size primary_size() = 0;
  // Exactly width x height RGBA pixels, alpha 255, rows top to bottom. The
  // rectangle is not clipped; whatever lies outside the screen is black.
  // Safe from several threads at once.
  virtual Result<RgbaImage> capture(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
  // One pixel's colour; nullopt outside the screen (the "invalid colour").
  // Fails with kScreenUnreachable when the screen cannot be reached.
  virtual Result<std::optional<Rgb>> pixel(std::int32_t x, std::int32_t y) = 0;

  // The pixels `capture` would give, shown to `use` where they lie, without
  // a copy where the backend can. They last until `use` returns.
  using PixelView = ::velistra::PixelView;
  virtual Status capture_view(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                              const std::function<void(const PixelView&)>& use) {
    auto shot = capture(x, y, width, height);
    if (!shot) return std::unexpected(std::move(shot.error()));
    use(PixelView{shot->rgba.data(), shot->width, shot->height, std::size_t{shot->width} * 4, false});
    return {};
  }
};

// Opaque handle of a top-level window; valid while the window exists.
struct WindowId {
  std::uint64_t value = 0;
  friend bool operator==(const WindowId&, const WindowId&) = default;
};

struct WindowInfo {
  WindowId id{};
  std::string title;     // UTF-8, may be empty
  bool visible = false;  // shown or minimised
};

enum class ShowCommand : std::uint8_t { Restore, Minimize, Maximize };

class Windows {
 public:
  virtual ~Windows() = default;
  // Top-level windows, front to back.
  virtual std::vector<WindowInfo> list() = 0;
  // The foreground window's title; nullopt when there is no foreground window.
  virtual std::optional<std::string> foreground_title() = 0;
  // Screen position of the foreground window's top-left corner (its outer
  // frame); nullopt when there is none or it cannot be measured.
  virtual std::optional<PointI> foreground_origin() = 0;
  virtual Status show(WindowId id, ShowCommand command) = 0;
  // Raises the window and gives it the focus.
  virtual Status bring_to_front(WindowId id) = 0;
  // A polite close request; the window's program may refuse it.
  virtual Status request_close(WindowId id) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text (UTF-8); empty when it holds no text.
  virtual Result<std::string> get_text() = 0;
  virtual Status set_text(std::string_view utf8) = 0;
};

class Ocr {
 public:
  virtual ~Ocr() = default;
  // The text recognised in the image, as the engine gives it (no trimming).
  virtual Result<std::string> recognise(const RgbaImage& image) = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A modal text prompt. Gives the entered text without the dialog's own line
  // end (not trimmed otherwise); the empty text on cancel. `stop` turning
  // true (the run's stop) closes it within 50 ms, as a cancel. Fails only
  // when the dialog cannot be shown at all.
  virtual Result<std::string> prompt(std::string_view message, std::string_view caption,
                                     const std::atomic<bool>& stop) = 0;
  // An information box; returns when the user closes it.
  virtual Status message_box(std::string_view text, std::string_view caption) = 0;
  // An information box that returns at once; the backend owns the box until
  // the user closes it (or shut_down).
  virtual Status show_message(std::string_view text, std::string_view caption) = 0;
  // The program's end: closes every box still open (a waiting prompt then
  // answers as cancelled) and answers every later prompt as cancelled at once.
  virtual void shut_down() = 0;
};

using MonoTime = std::chrono::steady_clock::time_point;
using UtcTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime monotonic() = 0;
  virtual UtcTime utc() = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
  // Sleeps `d` unless `stop` comes first; false when stopped. A clock that
  // cannot be woken sleeps the whole time.
  virtual bool sleep_unless(std::chrono::nanoseconds d, core::StopSignal& stop);
};

// The real clock.
class SystemClock final : public Clock {
 public:
  MonoTime monotonic() override;
  UtcTime utc() override;
  void sleep_for(std::chrono::nanoseconds d) override;
  bool sleep_unless(std::chrono::nanoseconds d, core::StopSignal& stop) override;
};

// What upper layers receive; the backend that owns the parts outlives it.
struct Platform {
  InputSynth& input;
  Cursor& cursor;
  InputHook& hook;
  Screen& screen;
  Windows& windows;
  Clipboard& clipboard;
  Ocr& ocr;
  Dialogs& dialogs;
  Clock& clock;
};

// A backend that owns every part.
class PlatformBackend {
 public:
  virtual ~PlatformBackend() = default;
  virtual Platform platform() = 0;
};

}  // namespace velistra::platform
