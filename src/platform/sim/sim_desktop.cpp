/*
 * Keeps a whole desktop in memory behind one mutex and serves it from two sides. Code under test
 * reaches it through the interfaces that Impl implements, while a test scripts and inspects the
 * same fields through the SimDesktop methods. Synthesised input is stamped with virtual time,
 * logged and, while a listener runs, queued for the hook; the thread inside listen takes events
 * off that queue and runs the callback with the mutex released. User input enters the same queue
 * but skips the log. Failure texts set by the test are checked on the interface side, so the
 * test's own accessors keep working while a failure is set.
 */
#include "platform/sim/sim_desktop.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velistra::platform::sim {

namespace {

// Upper bound on one capture, checked before anything is allocated. A 16384 x 16384 capture needs
// exactly this many bytes and still passes.
constexpr std::uint64_t kMaxCaptureBytes = 1ull << 30;

// Appends one code point as one to four UTF-8 bytes: the lead byte holds the top bits and each
// following byte the next six. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf16_to_utf8(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    // The bounds test comes before the look at the next unit, so a high surrogate at the very end
    // falls through to the replacement branch.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment below then
      // skips the low half, which would otherwise be decoded again as unpaired.
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Only the lone surrogate is replaced; the unit after it gets its own turn in the loop, so
      // ordinary text behind a broken pair survives.
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace

// One object stands for all the interfaces, so they share state directly: a synthesised move, for
// example, changes what the cursor interface reports.
struct SimDesktop::Impl final : InputSynth, Cursor, InputHook, Screen, Windows, Clipboard, Ocr, Dialogs {
  explicit Impl(Size screen, VirtualClock::Mode mode) : clock(mode) { reset_screen(screen); }

  VirtualClock clock;
  // Guards the fields here apart from the clock, which locks itself. It is not recursive, so the
  // helpers echo, find, raise and refocus_after_leaving rely on the caller's lock and must not
  // take it again.
  mutable std::mutex m;

  // Screen.
  Size screen_size;
  RgbaImage fb;
  std::optional<std::string> screen_failure;

  // Windows, front first.
  std::vector<SimWindow> wins;
  // May name a window that is not in the list, since set_foreground stores any id; readers
  // therefore look the id up and handle a miss.
  std::optional<WindowId> focus;
  std::uint64_t next_window = 1;
  // Ids in the order their closing was asked for, including requests that the window refused.
  std::vector<WindowId> closes;

  PointI cursor_pos{};
  bool cursor_fails = false;
  std::string clip;
  std::optional<std::string> clip_failure;

  std::vector<SynthRecord> log;
  std::optional<std::string> input_failure;

  // Hook.
  std::condition_variable hook_cv;
  std::deque<HookEvent> hook_queue;
  bool listening = false;
  // True while the callback runs without the lock. The event has already left the queue by then,
  // so an empty queue alone does not mean that delivery is finished.
  bool delivering = false;
  bool stop_requested = false;
  std::optional<std::string> hook_failure;

  std::deque<Result<std::string>> ocr_results;
  std::vector<RgbaImage> ocr_seen;
  std::deque<Result<std::string>> prompt_answers;
  std::vector<PromptRecord> prompt_log;
  bool dialogs_shut_down = false;
  bool prompts_held = false;

  // Makes an opaque black framebuffer. Negative sides become 0 for the pixels, while screen_size
  // keeps the values as given.
  void reset_screen(Size s) {
    screen_size = s;
    fb.width = static_cast<std::uint32_t>(std::max(0, s.width));
    fb.height = static_cast<std::uint32_t>(std::max(0, s.height));
    fb.rgba.assign(std::size_t(fb.width) * fb.height * 4, 0);
    // The fill above zeroed the alpha bytes too, so every fourth byte is set to opaque.
    for (std::size_t i = 3; i < fb.rgba.size(); i += 4) fb.rgba[i] = 255;
  }

  // --- input (lock held by callers of these helpers) ---
  void echo(HookEvent e) {
    if (!listening) return;  // like a real desktop: nobody listens, nobody hears
    e.injected = true;
    hook_queue.push_back(e);
    // The listener and flush_hook wait on the same condition variable with different predicates,
    // so waking just one waiter could pick the wrong one.
    hook_cv.notify_all();
  }
  // Common path of all synthesised input. A set failure returns before the log and the echo, so a
  // failed call leaves no trace; otherwise the input is logged even when nobody listens.
  Status synth(SynthInput in) {
    std::lock_guard lock(m);
    if (input_failure) return fail(*input_failure);
    // Takes the clock's lock while this one is held. The clock must therefore not call back into
    // the desktop under its own lock, or the two could deadlock.
    log.push_back({in, clock.elapsed()});
    HookEvent e;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, KeyDown>) {
            e.type = HookEvent::Type::KeyPressed, e.key = v.key, echo(e);
          } else if constexpr (std::is_same_v<T, KeyUp>) {
            e.type = HookEvent::Type::KeyReleased, e.key = v.key, echo(e);
          } else if constexpr (std::is_same_v<T, ButtonDown>) {
            e.type = HookEvent::Type::ButtonPressed, e.button = v.button, echo(e);
          } else if constexpr (std::is_same_v<T, ButtonUp>) {
            e.type = HookEvent::Type::ButtonReleased, e.button = v.button, echo(e);
          } else if constexpr (std::is_same_v<T, MoveTo>) {
            // The cursor holds whole pixels, with halves rounded away from zero (10.5 becomes 11,
            // -10.5 becomes -11), while the hook event keeps the unrounded coordinates. The cursor
            // moves whether or not a listener runs.
            cursor_pos = {static_cast<std::int32_t>(std::lround(v.x)), static_cast<std::int32_t>(std::lround(v.y))};
            e.type = HookEvent::Type::PointerMoved, e.x = v.x, e.y = v.y, echo(e);
          } else if constexpr (std::is_same_v<T, Wheel>) {
            e.type = HookEvent::Type::WheelScrolled;
            // Each axis gets its own event, horizontal first: a wheel of (2, -3) is one log record
            // but two hook events, and (0, 0) is logged without an event.
            if (v.dx != 0) e.delta_x = v.dx, e.delta_y = 0, echo(e);
            if (v.dy != 0) e.delta_x = 0, e.delta_y = v.dy, echo(e);
          } else {
            // Unicode typing has no key identity.
            e.key = HookKey::Unknown;
            // One press and release per UTF-16 unit, so a character made of a surrogate pair
            // reaches the hook as two such pairs of events.
            e.type = HookEvent::Type::KeyPressed, echo(e);
            e.type = HookEvent::Type::KeyReleased, echo(e);
          }
        },
        in);
    return {};
  }

  Status key_down(HookKey k) override { return synth(KeyDown{k}); }
  Status key_up(HookKey k) override { return synth(KeyUp{k}); }
  Status button_down(HookButton b) override { return synth(ButtonDown{b}); }
  Status button_up(HookButton b) override { return synth(ButtonUp{b}); }
  Status move_to(double x, double y) override { return synth(MoveTo{x, y}); }
  Status wheel(std::int64_t dx, std::int64_t dy) override { return synth(Wheel{dx, dy}); }
  Status type_unit(char16_t u) override { return synth(TypeUnit{u}); }

  // --- cursor ---
  Result<PointI> position() override {
    std::lock_guard lock(m);
    if (cursor_fails) return fail(std::string(kCursorUnreadable));
    return cursor_pos;
  }
  Status set_position(PointI p) override {
    std::lock_guard lock(m);
    if (cursor_fails) return fail("SetCursorPos failed");
    cursor_pos = p;
    return {};
  }

  // --- hook ---
  Status listen(HookCallback cb) override {
    std::unique_lock lock(m);
    if (hook_failure) return fail(*hook_failure);
    if (listening) return fail("input hook: a listener is already running");
    listening = true;
    // A stop made while nobody listens is not remembered, so it cannot end a later listen.
    stop_requested = false;
    for (;;) {
      hook_cv.wait(lock, [&] { return stop_requested || !hook_queue.empty(); });
      // Stop is looked at before the queue, so events still waiting when it comes are not
      // delivered.
      if (stop_requested) break;
      HookEvent e = hook_queue.front();
      hook_queue.pop_front();
      delivering = true;
      // The callback must run unlocked: it may synthesise input, read the cursor or call stop, and
      // each of those takes this mutex.
      lock.unlock();
      cb(e);
      lock.lock();
      delivering = false;
      // Wakes flush_hook, which may be waiting for just this delivery to end.
      hook_cv.notify_all();
    }
    listening = false;
    stop_requested = false;
    // Leftover events go, so that the next listener starts with none of them and a waiting
    // flush_hook sees an empty queue.
    hook_queue.clear();
    hook_cv.notify_all();
    return {};
  }
  void stop() override {
    std::lock_guard lock(m);
    if (listening) stop_requested = true;
    hook_cv.notify_all();
  }

  // --- screen ---
  Size primary_size() override {
    std::lock_guard lock(m);
    return screen_size;
  }
  // Copies a rectangle that may lie partly or wholly off the screen; the part outside comes back
  // as opaque black instead of failing the call.
  Result<RgbaImage> capture(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override {
    if (w <= 0 || h <= 0) return fail(std::string(kSizeNotPositive));
    // Widened to 64 bits before multiplying: even the largest positive 32-bit sides times 4 stay
    // below 2^64, so the product cannot wrap and slip under the limit.
    if (std::uint64_t(w) * std::uint64_t(h) * 4 > kMaxCaptureBytes) return fail(std::string(kCaptureBufferFailed));
    std::lock_guard lock(m);
    if (screen_failure) return fail(*screen_failure);
    RgbaImage out;
    out.width = std::uint32_t(w);
    out.height = std::uint32_t(h);
    out.rgba.assign(std::size_t(w) * h * 4, 0);
    for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    for (std::int64_t row = 0; row < h; ++row) {
      const std::int64_t sy = std::int64_t(y) + row;
      if (sy < 0 || sy >= fb.height) continue;
      const std::int64_t x0 = std::max<std::int64_t>(x, 0);
      const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(x) + w, fb.width);
      if (x0 >= x1) continue;
      // Only the visible span of the row is copied, shifted by what was cut off on the left. With
      // x = -10 and w = 100 on a wide screen, x0 is 0 and x1 is 90, so 90 pixels land from output
      // column 10 on.
      std::copy_n(&fb.rgba[(std::size_t(sy) * fb.width + x0) * 4], (x1 - x0) * 4,
                  &out.rgba[(std::size_t(row) * w + (x0 - x)) * 4]);
    }
    return out;
  }
  Result<std::optional<Rgb>> pixel(std::int32_t x, std::int32_t y) override {
    std::lock_guard lock(m);
    if (screen_failure) return fail(*screen_failure);
    // An off-screen point is a success with no colour, distinct from a screen failure. The
    // negative test must come first, because the casts would turn negatives into large values.
    if (x < 0 || y < 0 || std::uint32_t(x) >= fb.width || std::uint32_t(y) >= fb.height) return std::optional<Rgb>{};
    const auto* p = &fb.rgba[(std::size_t(y) * fb.width + x) * 4];
    return std::optional<Rgb>(Rgb{p[0], p[1], p[2]});
  }

  // --- windows (lock held) ---
  SimWindow* find(WindowId id) {
    for (auto& w : wins)
      if (w.id == id) return &w;
    return nullptr;
  }
  // Hands the focus to the frontmost window that is visible and not minimised, or to none. It does
  // nothing when the leaving window lacks the focus, and skips that window because it may still be
  // in the list.
  void refocus_after_leaving(WindowId id) {
    if (focus != id) return;
    focus.reset();
    for (auto& w : wins)
      if (w.id != id && w.visible && !w.minimized) {
        focus = w.id;
        break;
      }
  }
  void raise(WindowId id) {
    auto it = std::find_if(wins.begin(), wins.end(), [&](auto& w) { return w.id == id; });
    // Moves one window to the front and keeps the order of the rest: raising C in A B C D gives C
    // A B D.
    if (it != wins.end()) std::rotate(wins.begin(), it, it + 1);
    focus = id;
  }

  std::vector<WindowInfo> list() override {
    std::lock_guard lock(m);
    std::vector<WindowInfo> out;
    for (auto& w : wins) out.push_back({w.id, w.title, w.visible});
    return out;
  }
  std::optional<std::string> foreground_title() override {
    std::lock_guard lock(m);
    if (!focus) return std::nullopt;
    auto* w = find(*focus);
    return w ? std::optional(w->title) : std::nullopt;
  }
  std::optional<PointI> foreground_origin() override {
    std::lock_guard lock(m);
    if (!focus) return std::nullopt;
    auto* w = find(*focus);
    return w ? std::optional(w->origin) : std::nullopt;
  }
  Status show(WindowId id, ShowCommand c) override {
    std::lock_guard lock(m);
    auto* w = find(id);
    if (!w) return fail("window not found");
    switch (c) {
      case ShowCommand::Minimize:
        // The maximised flag is left alone so that Restore can bring the window back maximised;
        // its place in the z-order stays too.
        w->minimized = true;
        refocus_after_leaving(id);
        break;
      case ShowCommand::Maximize:
        // The flags are set before raise, because the rotation there can leave w pointing at a
        // different window.
        w->visible = true, w->minimized = false, w->maximized = true;
        raise(id);
        break;
      case ShowCommand::Restore:
        // From minimised back to what it was; otherwise out of maximised.
        if (w->minimized)
          w->minimized = false;
        else
          w->maximized = false;
        w->visible = true;
        raise(id);
        break;
    }
    return {};
  }
  Status bring_to_front(WindowId id) override {
    std::lock_guard lock(m);
    if (!find(id)) return fail("window not found");
    raise(id);
    return {};
  }
  Status request_close(WindowId id) override {
    std::lock_guard lock(m);
    auto* w = find(id);
    if (!w) return fail("window not found");
    // Recorded before the refusal is considered, so a test can see the request even when the
    // window stays open.
    closes.push_back(id);
    if (!w->refuses_close) {
      refocus_after_leaving(id);
      std::erase_if(wins, [&](auto& x) { return x.id == id; });
    }
    return {};
  }

  // --- clipboard ---
  Result<std::string> get_text() override {
    std::lock_guard lock(m);
    if (clip_failure) return fail(*clip_failure);
    return clip;
  }
  Status set_text(std::string_view t) override {
    std::lock_guard lock(m);
    if (clip_failure) return fail(*clip_failure);
    clip = t;
    return {};
  }

  // --- OCR ---
  Result<std::string> recognise(const RgbaImage& img) override {
    std::lock_guard lock(m);
    // The image is kept even when no result is queued, so a test can check what was sent to
    // recognition.
    ocr_seen.push_back(img);
    if (ocr_results.empty()) return std::string();
    auto r = std::move(ocr_results.front());
    ocr_results.pop_front();
    return r;
  }

  // --- dialogs ---
  Result<std::string> prompt(std::string_view msg, std::string_view caption, const std::atomic<bool>& stop) override {
    std::unique_lock lock(m);
    // After shut_down a prompt returns empty text at once, without being logged or using up a
    // queued answer.
    if (dialogs_shut_down) return std::string();
    prompt_log.push_back({std::string(msg), std::string(caption)});
    if (prompts_held) {
      // A user who does not answer: only a stop closes the box.
      lock.unlock();
      while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return std::string();
    }
    if (prompt_answers.empty()) return std::string();
    auto r = std::move(prompt_answers.front());
    prompt_answers.pop_front();
    return r;
  }
  // Succeeds at once without recording anything; prompts() lists only calls to prompt.
  Status message_box(std::string_view, std::string_view) override { return {}; }
  Status show_message(std::string_view text, std::string_view caption) override { return message_box(text, caption); }
  void shut_down() override {
    std::lock_guard lock(m);
    dialogs_shut_down = true;
  }
};

SimDesktop::SimDesktop(Size screen, VirtualClock::Mode mode) : impl_(std::make_unique<Impl>(screen, mode)) {}
SimDesktop::~SimDesktop() = default;

Platform SimDesktop::platform() {
  auto& i = *impl_;
  return Platform{i, i, i, i, i, i, i, i, i.clock};
}
VirtualClock& SimDesktop::clock() { return impl_->clock; }

// Clips to the screen in 64 bits, so x + w cannot overflow. A zero or negative width or height
// leaves an empty range and draws nothing.
void SimDesktop::fill_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, Rgb c) {
  std::lock_guard lock(impl_->m);
  auto& fb = impl_->fb;
  const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(x) + w, fb.width);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(y) + h, fb.height);
  for (std::int64_t yy = y0; yy < y1; ++yy)
    for (std::int64_t xx = x0; xx < x1; ++xx) {
      auto* p = &fb.rgba[(std::size_t(yy) * fb.width + xx) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
    }
}

// Copies the image pixel by pixel without blending: source alpha is ignored and the result is
// opaque. The image must hold width * height * 4 bytes, since its size is not checked.
void SimDesktop::paint(std::int32_t x, std::int32_t y, const RgbaImage& img) {
  std::lock_guard lock(impl_->m);
  auto& fb = impl_->fb;
  for (std::uint32_t row = 0; row < img.height; ++row) {
    const std::int64_t sy = std::int64_t(y) + row;
    if (sy < 0 || sy >= fb.height) continue;
    for (std::uint32_t col = 0; col < img.width; ++col) {
      const std::int64_t sx = std::int64_t(x) + col;
      if (sx < 0 || sx >= fb.width) continue;
      const auto* s = &img.rgba[(std::size_t(row) * img.width + col) * 4];
      auto* d = &fb.rgba[(std::size_t(sy) * fb.width + sx) * 4];
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
    }
  }
}

RgbaImage SimDesktop::framebuffer() const {
  std::lock_guard lock(impl_->m);
  return impl_->fb;
}
void SimDesktop::fail_screen(std::optional<std::string> message) {
  std::lock_guard lock(impl_->m);
  impl_->screen_failure = std::move(message);
}
// Windows and the cursor keep their positions, even if these now lie outside the screen.
void SimDesktop::set_screen_size(Size size) {
  std::lock_guard lock(impl_->m);
  impl_->reset_screen(size);
}

WindowId SimDesktop::add_window(SimWindow w) {
  std::lock_guard lock(impl_->m);
  if (w.id.value == 0) w.id = WindowId{impl_->next_window};
  // Keeps generated ids above every id seen so far: adding a window with id 10 to a fresh desktop
  // makes the next generated id 11. An explicit id is not checked for duplicates.
  impl_->next_window = std::max(impl_->next_window, w.id.value) + 1;
  impl_->wins.insert(impl_->wins.begin(), w);
  // A hidden or minimised window still goes to the front of the list, but the focus stays where it
  // was.
  if (w.visible && !w.minimized) impl_->focus = w.id;
  return w.id;
}
// Takes the window away regardless of refuses_close and without adding a close request, unlike
// request_close.
void SimDesktop::remove_window(WindowId id) {
  std::lock_guard lock(impl_->m);
  impl_->refocus_after_leaving(id);
  std::erase_if(impl_->wins, [&](auto& x) { return x.id == id; });
}
std::optional<SimWindow> SimDesktop::window(WindowId id) const {
  std::lock_guard lock(impl_->m);
  for (auto& w : impl_->wins)
    if (w.id == id) return w;
  return std::nullopt;
}
std::vector<SimWindow> SimDesktop::windows_front_to_back() const {
  std::lock_guard lock(impl_->m);
  return impl_->wins;
}
std::optional<WindowId> SimDesktop::foreground() const {
  std::lock_guard lock(impl_->m);
  return impl_->focus;
}
// The id is not checked; with one that is not in the list, the foreground title and origin come
// back empty.
void SimDesktop::set_foreground(std::optional<WindowId> id) {
  std::lock_guard lock(impl_->m);
  impl_->focus = id;
}
std::vector<WindowId> SimDesktop::close_requests() const {
  std::lock_guard lock(impl_->m);
  return impl_->closes;
}

PointI SimDesktop::cursor() const {
  std::lock_guard lock(impl_->m);
  return impl_->cursor_pos;
}
void SimDesktop::set_cursor(PointI p) {
  std::lock_guard lock(impl_->m);
  impl_->cursor_pos = p;
}
void SimDesktop::fail_cursor(bool f) {
  std::lock_guard lock(impl_->m);
  impl_->cursor_fails = f;
}

std::string SimDesktop::clipboard_text() const {
  std::lock_guard lock(impl_->m);
  return impl_->clip;
}
void SimDesktop::set_clipboard_text(std::string text) {
  std::lock_guard lock(impl_->m);
  impl_->clip = std::move(text);
}
void SimDesktop::fail_clipboard(std::optional<std::string> message) {
  std::lock_guard lock(impl_->m);
  impl_->clip_failure = std::move(message);
}

std::vector<SynthRecord> SimDesktop::synth_log() const {
  std::lock_guard lock(impl_->m);
  return impl_->log;
}
void SimDesktop::clear_synth_log() {
  std::lock_guard lock(impl_->m);
  impl_->log.clear();
}
std::string SimDesktop::typed_text() const {
  std::lock_guard lock(impl_->m);
  std::u16string units;
  for (auto& r : impl_->log)
    if (auto* t = std::get_if<TypeUnit>(&r.input)) units += t->unit;
  return utf16_to_utf8(units);
}
void SimDesktop::fail_input(std::optional<std::string> message) {
  std::lock_guard lock(impl_->m);
  impl_->input_failure = std::move(message);
}

// Dropped when no listener runs, so wait for hook_listening before sending. It adds nothing to the
// log and does not move the cursor, even for a pointer event.
void SimDesktop::user_input(HookEvent e) {
  std::lock_guard lock(impl_->m);
  if (!impl_->listening) return;
  e.injected = false;
  impl_->hook_queue.push_back(e);
  impl_->hook_cv.notify_all();
}
// Returns false on timeout, and true at once when nothing is queued or being delivered, which
// includes having no listener. Called from inside the hook callback it can only time out, as that
// delivery has not ended.
bool SimDesktop::flush_hook(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->m);
  return impl_->hook_cv.wait_for(lock, timeout, [&] { return impl_->hook_queue.empty() && !impl_->delivering; });
}
bool SimDesktop::hook_listening() const {
  std::lock_guard lock(impl_->m);
  return impl_->listening;
}
// Read only when listen starts, so a listener already running carries on.
void SimDesktop::fail_hook(std::optional<std::string> message) {
  std::lock_guard lock(impl_->m);
  impl_->hook_failure = std::move(message);
}

void SimDesktop::queue_ocr(Result<std::string> r) {
  std::lock_guard lock(impl_->m);
  impl_->ocr_results.push_back(std::move(r));
}
std::vector<RgbaImage> SimDesktop::ocr_images() const {
  std::lock_guard lock(impl_->m);
  return impl_->ocr_seen;
}
// Looked at when a prompt opens; this class offers no way to lift the hold again.
void SimDesktop::hold_prompts() {
  std::lock_guard lock(impl_->m);
  impl_->prompts_held = true;
}

void SimDesktop::queue_prompt(Result<std::string> a) {
  std::lock_guard lock(impl_->m);
  impl_->prompt_answers.push_back(std::move(a));
}
std::vector<PromptRecord> SimDesktop::prompts() const {
  std::lock_guard lock(impl_->m);
  return impl_->prompt_log;
}

}  // namespace velistra::platform::sim
