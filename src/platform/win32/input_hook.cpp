#include "platform/win32/input_hook.h"

#include <atomic>

#include "platform/win32/keys.h"
#include "platform/win32/win32_common.h"

namespace velistra::platform::win32 {

namespace {

// The hook procedures get no context of their own, so the process has one
// listener at a time and they find it here.
struct Session {
  HookCallback* callback;
  // Fine wheels report parts of a notch; the parts add up to whole ones.
  int wheel_rest_y = 0;
  int wheel_rest_x = 0;
};
std::atomic<Session*> g_session{nullptr};

bool ours(bool injected_flag, ULONG_PTR extra) { return injected_flag && extra == kInputSignature; }

LRESULT CALLBACK keyboard_proc(int code, WPARAM message, LPARAM lparam) {
  Session* s = g_session.load();
  if (code == HC_ACTION && s) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    HookEvent e;
    // The message says press or release; the flags' up bit is not read.
    e.type =
        message == WM_KEYDOWN || message == WM_SYSKEYDOWN ? HookEvent::Type::KeyPressed : HookEvent::Type::KeyReleased;
    e.key = key_for(k->vkCode, (k->flags & LLKHF_EXTENDED) != 0);
    e.injected = ours((k->flags & LLKHF_INJECTED) != 0, k->dwExtraInfo);
    (*s->callback)(e);
  }
  return CallNextHookEx(nullptr, code, message, lparam);
}

// Whole notches out of a wheel report, the rest kept for the next one.
std::int64_t notches(int& rest, short delta) {
  rest += delta;
  const int whole = rest / WHEEL_DELTA;
  rest -= whole * WHEEL_DELTA;
  return whole;
}

LRESULT CALLBACK mouse_proc(int code, WPARAM message, LPARAM lparam) {
  Session* s = g_session.load();
  if (code == HC_ACTION && s) {
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
    HookEvent e;
    e.injected = ours((m->flags & LLMHF_INJECTED) != 0, m->dwExtraInfo);
    bool deliver = true;
    using T = HookEvent::Type;
    const short high = short(HIWORD(m->mouseData));
    auto button = [&](T type, HookButton::Kind kind) {
      e.type = type;
      e.button = {kind, 0};
    };
    switch (message) {
      case WM_MOUSEMOVE:
        e.type = T::PointerMoved;
        e.x = m->pt.x;
        e.y = m->pt.y;
        break;
      case WM_LBUTTONDOWN: button(T::ButtonPressed, HookButton::Left); break;
      case WM_LBUTTONUP: button(T::ButtonReleased, HookButton::Left); break;
      case WM_RBUTTONDOWN: button(T::ButtonPressed, HookButton::Right); break;
      case WM_RBUTTONUP: button(T::ButtonReleased, HookButton::Right); break;
      case WM_MBUTTONDOWN: button(T::ButtonPressed, HookButton::Middle); break;
      case WM_MBUTTONUP: button(T::ButtonReleased, HookButton::Middle); break;
      case WM_XBUTTONDOWN:
      case WM_XBUTTONUP:
        e.type = message == WM_XBUTTONDOWN ? T::ButtonPressed : T::ButtonReleased;
        e.button = {HookButton::Other, std::uint8_t(WORD(high) == XBUTTON1 ? 4 : 5)};
        break;
      case WM_MOUSEWHEEL:  // positive is up, as ours
        e.type = T::WheelScrolled;
        e.delta_y = notches(s->wheel_rest_y, high);
        deliver = e.delta_y != 0;
        break;
      case WM_MOUSEHWHEEL:  // positive is right, as ours
        e.type = T::WheelScrolled;
        e.delta_x = notches(s->wheel_rest_x, high);
        deliver = e.delta_x != 0;
        break;
      default: deliver = false;
    }
    if (deliver) (*s->callback)(e);
  }
  return CallNextHookEx(nullptr, code, message, lparam);
}

struct Hooks {
  HHOOK keyboard = nullptr, mouse = nullptr;
  ~Hooks() {
    if (mouse) UnhookWindowsHookEx(mouse);
    if (keyboard) UnhookWindowsHookEx(keyboard);
  }
};

}  // namespace

Status Win32InputHook::listen(HookCallback callback) {
  {
    std::lock_guard lock(m_);
    if (listening_) return fail("入力フックは既に動作中です");
    listening_ = true;
    stop_requested_ = false;
  }
  struct Done {
    Win32InputHook* self;
    ~Done() {
      std::lock_guard lock(self->m_);
      self->listening_ = false;
      self->stop_requested_ = false;
      self->thread_id_ = 0;
    }
  } done{this};

  Session session{&callback};
  Session* expected = nullptr;
  if (!g_session.compare_exchange_strong(expected, &session)) return fail("入力フックは既に動作中です");
  struct Release {
    ~Release() { g_session.store(nullptr); }
  } release;

  // The thread's message queue must exist before stop() can post to it.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  {
    std::lock_guard lock(m_);
    thread_id_ = GetCurrentThreadId();
    if (stop_requested_) return {};
  }

  Hooks hooks;
  const HINSTANCE module = GetModuleHandleW(nullptr);
  hooks.keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_proc, module, 0);
  if (!hooks.keyboard) return fail("入力フックを開始できません: " + last_error_text());
  hooks.mouse = SetWindowsHookExW(WH_MOUSE_LL, mouse_proc, module, 0);
  if (!hooks.mouse) return fail("入力フックを開始できません: " + last_error_text());

  // The hook procedures run inside GetMessageW.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    std::lock_guard lock(m_);
    if (stop_requested_) break;
  }
  return {};
}

void Win32InputHook::stop() {
  std::lock_guard lock(m_);
  if (!listening_) return;
  stop_requested_ = true;
  if (thread_id_ != 0) PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
}

}  // namespace velistra::platform::win32
