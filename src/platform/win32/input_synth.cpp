#include "platform/win32/input_synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/win32/keys.h"
#include "platform/win32/win32_common.h"

namespace velistra::platform::win32 {

namespace {

// One input can carry this many notches before mouseData overflows.
constexpr std::int64_t kMaxNotches = std::numeric_limits<std::int32_t>::max() / WHEEL_DELTA;

Status send(INPUT* inputs, UINT count) {
  for (UINT i = 0; i < count; ++i) {
    if (inputs[i].type == INPUT_KEYBOARD)
      inputs[i].ki.dwExtraInfo = kInputSignature;
    else
      inputs[i].mi.dwExtraInfo = kInputSignature;
  }
  // Another desktop (a locked screen, an elevated window in front) blocks
  // input without saying why: SendInput then sends fewer than asked.
  if (SendInput(count, inputs, sizeof(INPUT)) != count) return fail("SendInput 失敗: " + last_error_text());
  return {};
}

INPUT mouse_input(DWORD flags, DWORD data = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.mouseData = data;
  return in;
}

}  // namespace

Status Win32Input::key(HookKey k, bool press) {
  const auto vk = virtual_key_for(k);
  if (!vk) return fail("このキーには仮想キーコードがありません");
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk->vk;
  in.ki.wScan = WORD(MapVirtualKeyW(vk->vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = (vk->extended ? KEYEVENTF_EXTENDEDKEY : 0) | (press ? 0 : KEYEVENTF_KEYUP);
  return send(&in, 1);
}

Status Win32Input::key_down(HookKey k) { return key(k, true); }
Status Win32Input::key_up(HookKey k) { return key(k, false); }

Status Win32Input::button(HookButton b, bool press) {
  INPUT in{};
  switch (b.kind) {
    case HookButton::Left: in = mouse_input(press ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP); break;
    case HookButton::Right: in = mouse_input(press ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP); break;
    case HookButton::Middle: in = mouse_input(press ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP); break;
    case HookButton::Other:
      // The side buttons are the fourth and fifth.
      if (b.number != 4 && b.number != 5) return fail("ボタン番号が不正です");
      in = mouse_input(press ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP, b.number == 4 ? XBUTTON1 : XBUTTON2);
      break;
  }
  return send(&in, 1);
}

Status Win32Input::button_down(HookButton b) { return button(b, true); }
Status Win32Input::button_up(HookButton b) { return button(b, false); }

Status Win32Input::move_to(double x, double y) {
  // Absolute moves are given in 0..65535 over the whole virtual desktop; the
  // system maps n back to the pixel n * size / 65536, rounded down, so the
  // smallest n of each pixel is asked for. Off the desktop: its nearest edge.
  const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (vw <= 0 || vh <= 0) return fail("画面の大きさを取得できません");
  auto normalise = [](double v, int origin, int size) -> LONG {
    if (std::isnan(v)) v = 0;
    const double px = std::clamp(std::round(v) - origin, 0.0, double(size - 1));
    return LONG(std::clamp(std::ceil(px * 65536.0 / size), 0.0, 65535.0));
  };
  INPUT in = mouse_input(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK);
  in.mi.dx = normalise(x, vx, vw);
  in.mi.dy = normalise(y, vy, vh);
  return send(&in, 1);
}

Status Win32Input::wheel(std::int64_t dx, std::int64_t dy) {
  auto turn = [](std::int64_t notches, DWORD flag) -> Status {
    const std::int64_t n = std::clamp(notches, -kMaxNotches, kMaxNotches);
    INPUT in = mouse_input(flag, DWORD(std::int32_t(n * WHEEL_DELTA)));
    return send(&in, 1);
  };
  if (dx != 0)
    if (auto r = turn(dx, MOUSEEVENTF_HWHEEL); !r) return r;
  if (dy != 0)
    if (auto r = turn(dy, MOUSEEVENTF_WHEEL); !r) return r;
  return {};
}

Status Win32Input::type_unit(char16_t unit) {
  INPUT in[2]{};
  for (INPUT& i : in) {
    i.type = INPUT_KEYBOARD;
    i.ki.wScan = WORD(unit);
    i.ki.dwFlags = KEYEVENTF_UNICODE;
  }
  in[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  return send(in, 2);
}

Result<PointI> Win32Input::position() {
  POINT p{};
  if (!GetCursorPos(&p)) return fail(std::string(kCursorUnreadable));
  return PointI{p.x, p.y};
}

Status Win32Input::set_position(PointI p) {
  if (!SetCursorPos(p.x, p.y)) return fail("SetCursorPos 失敗: " + last_error_text());
  return {};
}

}  // namespace velistra::platform::win32
