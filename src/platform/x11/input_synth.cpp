#include "platform/x11/input_synth.h"

#include "platform/x11/x11_common.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/x11/keys.h"

namespace velistra::platform::x11 {

namespace {
constexpr std::int64_t kMaxNotchesPerCall = 10000;  // a huge count must not hang a run
constexpr auto kRestoreDelay = std::chrono::milliseconds(300);
constexpr std::size_t kSpareCount = 8;
constexpr auto kRebindSettle = std::chrono::milliseconds(15);
}  // namespace

X11Input::X11Input(DisplayPtr display, std::shared_ptr<EchoLedger> ledger)
    : d_(std::move(display)), ledger_(std::move(ledger)) {
  Display* d = d_.get();
  width_ = DisplayWidth(d, DefaultScreen(d));
  height_ = DisplayHeight(d, DefaultScreen(d));
  // Keycodes without any keysym, from the top: typing binds characters there.
  int min_kc = 0, max_kc = 0, per = 0;
  XDisplayKeycodes(d, &min_kc, &max_kc);
  KeySym* map = XGetKeyboardMapping(d, KeyCode(min_kc), max_kc - min_kc + 1, &per);
  if (map) {
    for (int kc = max_kc; kc >= min_kc && spares_.size() < kSpareCount; --kc) {
      const KeySym* row = map + std::size_t(kc - min_kc) * per;
      if (std::all_of(row, row + per, [](KeySym s) { return s == NoSymbol; })) spares_.push_back({KeyCode(kc)});
    }
    XFree(map);
  }
  restorer_ = std::thread([this] { restorer(); });
}

X11Input::~X11Input() {
  {
    std::lock_guard lock(m_);
    quit_ = true;
  }
  cv_.notify_all();
  restorer_.join();
  std::lock_guard lock(m_);
  restore_spares_locked();
}

std::optional<HookKey> X11Input::own_key_press(std::uint32_t native_code) {
  if (native_code > 255 || !ledger_->claim_window_press(int(native_code))) return std::nullopt;
  std::lock_guard lock(m_);
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(d_.get(), KeyCode(native_code), 1, &per);
  if (!syms) return std::nullopt;
  const KeySym sym = per > 0 ? syms[0] : NoSymbol;
  XFree(syms);
  return key_for(sym);
}

Status X11Input::key(HookKey k, bool press) {
  const KeySym sym = keysym_for(k);
  std::lock_guard lock(m_);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d_.get(), sym);
  if (code == 0) return fail("このキーは X のキー配列にありません");
  ledger_->expect(press ? KeyPress : KeyRelease, code);
  if (!XTestFakeKeyEvent(d_.get(), code, press, CurrentTime)) return fail("XTest キー入力失敗");
  XFlush(d_.get());
  return {};
}

Status X11Input::key_down(HookKey k) { return key(k, true); }
Status X11Input::key_up(HookKey k) { return key(k, false); }

Status X11Input::button(unsigned number, bool press) {
  std::lock_guard lock(m_);
  ledger_->expect(press ? ButtonPress : ButtonRelease, int(number));
  if (!XTestFakeButtonEvent(d_.get(), number, press, CurrentTime)) return fail("XTest ボタン入力失敗");
  XFlush(d_.get());
  return {};
}

namespace {
unsigned x_button(HookButton b) {
  switch (b.kind) {
    case HookButton::Left: return 1;
    case HookButton::Middle: return 2;
    case HookButton::Right: return 3;
    case HookButton::Other: return b.number;
  }
  return 1;
}
}  // namespace

Status X11Input::button_down(HookButton b) {
  const unsigned n = x_button(b);
  if (n == 0) return fail("ボタン番号が不正です");
  return button(n, true);
}
Status X11Input::button_up(HookButton b) {
  const unsigned n = x_button(b);
  if (n == 0) return fail("ボタン番号が不正です");
  return button(n, false);
}

Status X11Input::motion(long long x, long long y) {
  std::lock_guard lock(m_);
  // The server keeps the pointer on the screen; the echo carries the clamped point.
  const int cx = int(std::clamp<long long>(x, 0, std::max(0, width_ - 1)));
  const int cy = int(std::clamp<long long>(y, 0, std::max(0, height_ - 1)));
  ledger_->expect(MotionNotify, 0, cx, cy);
  if (!XTestFakeMotionEvent(d_.get(), -1, cx, cy, CurrentTime)) return fail("XTest 移動失敗");
  XFlush(d_.get());
  return {};
}

Status X11Input::move_to(double x, double y) {
  auto to_int = [](double v) -> long long {
    if (std::isnan(v)) return 0;
    return std::llround(std::clamp(v, -1e9, 1e9));
  };
  return motion(to_int(x), to_int(y));
}

Status X11Input::wheel(std::int64_t dx, std::int64_t dy) {
  // Buttons 6/7 scroll left/right, 4/5 up/down; one click per notch.
  auto clicks = [&](std::int64_t n, unsigned pos, unsigned neg) -> Status {
    const unsigned b = n > 0 ? pos : neg;
    const std::int64_t count = std::min<std::int64_t>(
        n > 0 ? n : (n == std::numeric_limits<std::int64_t>::min() ? kMaxNotchesPerCall : -n), kMaxNotchesPerCall);
    for (std::int64_t i = 0; i < count; ++i) {
      if (auto r = button(b, true); !r) return r;
      if (auto r = button(b, false); !r) return r;
    }
    return {};
  };
  if (dx != 0)
    if (auto r = clicks(dx, 7, 6); !r) return r;
  if (dy != 0)
    if (auto r = clicks(dy, 4, 5); !r) return r;
  return {};
}

Status X11Input::type_unit(char16_t u) {
  // A pair arrives as two calls; the character is typed with its low half.
  char32_t out[2];
  int n = 0;
  {
    std::lock_guard lock(m_);
    const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
    if (pending_high_ != 0 && low) {
      out[n++] = 0x10000 + ((char32_t(pending_high_) - 0xD800) << 10) + (u - 0xDC00);
      pending_high_ = 0;
    } else {
      if (pending_high_ != 0) out[n++] = 0xFFFD;  // a high half nothing completed
      pending_high_ = high ? u : 0;
      if (low)
        out[n++] = 0xFFFD;
      else if (!high)
        out[n++] = u;
    }
  }
  for (int i = 0; i < n; ++i)
    if (auto r = type_char(out[i]); !r) return r;
  return {};
}

// A character that the keyboard already has at its first or Shift level is
// typed with that key: nothing is rebound, so no client can read the key
// before it has reloaded its key table. A held modifier (or Caps Lock) would
// change what such a key types; then a spare keycode is used.
std::pair<unsigned char, bool> X11Input::direct_key_locked(unsigned long sym) {
  Display* d = d_.get();
  const KeyCode kc = XKeysymToKeycode(d, sym);
  if (kc == 0) return {0, false};
  if (std::any_of(spares_.begin(), spares_.end(), [&](auto& s) { return s.code == kc; })) return {0, false};
  int per = 0;
  KeySym* row = XGetKeyboardMapping(d, kc, 1, &per);
  if (!row) return {0, false};
  const KeySym plain = per > 0 ? row[0] : NoSymbol, shifted = per > 1 ? row[1] : NoSymbol;
  XFree(row);
  bool shift;
  if (plain == sym)
    shift = false;
  else if (shifted == sym)
    shift = true;
  else
    return {0, false};
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return {0, false};
  if (mask & (ShiftMask | LockMask | ControlMask | Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask)) return {0, false};
  return {kc, shift};
}

Status X11Input::type_char(char32_t c) {
  std::lock_guard lock(m_);
  Display* d = d_.get();
  const KeySym sym = keysym_for_char(c);
  if (auto [kc, shift] = direct_key_locked(sym); kc != 0) {
    const KeyCode shift_code = shift ? XKeysymToKeycode(d, XK_Shift_L) : 0;
    if (!shift || shift_code != 0) {
      if (shift) {
        ledger_->expect(KeyPress, shift_code);
        XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
      }
      ledger_->expect(KeyPress, kc);
      ledger_->expect(KeyRelease, kc);
      XTestFakeKeyEvent(d, kc, True, CurrentTime);
      XTestFakeKeyEvent(d, kc, False, CurrentTime);
      if (shift) {
        ledger_->expect(KeyRelease, shift_code);
        XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
      }
      XSync(d, False);
      return {};
    }
  }
  if (spares_.empty()) return fail("文字入力用の空きキーコードがありません");
  auto it = std::find_if(spares_.begin(), spares_.end(), [&](auto& s) { return s.bound == sym; });
  if (it == spares_.end()) {
    // Rebind the least recently used spare; the others keep their characters
    // so that a client still reading an earlier key sees the right one.
    it = std::min_element(spares_.begin(), spares_.end(), [](auto& a, auto& b) { return a.last_use < b.last_use; });
    KeySym syms[2] = {sym, sym};  // the same at both levels: Shift changes nothing
    XChangeKeyboardMapping(d, it->code, 2, syms, 1);
    XSync(d, False);
    it->bound = sym;
    // Clients reload their key tables when told of the change; a key that
    // arrives before they have done so would read as the old (empty) symbol.
    std::this_thread::sleep_for(kRebindSettle);
  }
  it->last_use = ++use_counter_;
  ledger_->expect(KeyPress, it->code);
  ledger_->expect(KeyRelease, it->code);
  XTestFakeKeyEvent(d, it->code, True, CurrentTime);
  XTestFakeKeyEvent(d, it->code, False, CurrentTime);
  XSync(d, False);
  restore_at_ = std::chrono::steady_clock::now() + kRestoreDelay;
  restore_pending_ = true;
  cv_.notify_all();
  return {};
}

void X11Input::restore_spares_locked() {
  bool changed = false;
  for (auto& s : spares_) {
    if (s.bound == NoSymbol) continue;
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(d_.get(), s.code, 2, none, 1);
    s.bound = NoSymbol;
    changed = true;
  }
  if (changed) XSync(d_.get(), False);
  restore_pending_ = false;
}

void X11Input::restorer() {
  std::unique_lock lock(m_);
  while (!quit_) {
    if (!restore_pending_) {
      cv_.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() >= restore_at_) {
      restore_spares_locked();
      continue;
    }
    cv_.wait_until(lock, restore_at_);
  }
}

Result<PointI> X11Input::position() {
  std::lock_guard lock(m_);
  Display* d = d_.get();
  Window root_ret = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &mask))
    return fail(std::string(kCursorUnreadable));
  return PointI{rx, ry};
}

Status X11Input::set_position(PointI p) { return motion(p.x, p.y); }

}  // namespace velistra::platform::x11
