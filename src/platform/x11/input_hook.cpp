/*
 * Turns recorded X device events into HookEvents and hands them to a callback. listen() blocks its
 * thread: it opens the connections, builds a keycode table, enables recording and then loops, and
 * on_record runs on that same thread from within XRecordProcessReplies. Each press, release or
 * motion is checked against the ledger, which tells our own input from the user's. stop() comes
 * from another thread or the callback and sets a flag under m_ that the loop reads on its next
 * pass.
 */
#include "platform/x11/input_hook.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/x11/keys.h"
#include "platform/x11/x11_common.h"

namespace velistra::platform::x11 {

namespace {

// Lives on listen()'s stack and reaches on_record as a raw pointer, so no reply may be processed
// after listen() returns.
struct Session {
  HookCallback* callback;
  EchoLedger* ledger;
  std::array<HookKey, 256> keys{};
};

HookButton hook_button(unsigned detail) {
  switch (detail) {
    case 1: return {HookButton::Left, 0};
    case 2: return {HookButton::Middle, 0};
    case 3: return {HookButton::Right, 0};
    default: return {HookButton::Other, static_cast<std::uint8_t>(detail)};
  }
}

void on_record(XPointer closure, XRecordInterceptData* data) {
  auto* s = reinterpret_cast<Session*>(closure);
  // data_len counts 4-byte units: a 32-byte event needs at least 8. Start and end notices have
  // other categories and carry no event.
  if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
    const auto* ev = reinterpret_cast<const xEvent*>(data->data);
    // The top bit marks events sent by a client; 0x82 becomes 2, KeyPress.
    const int type = ev->u.u.type & 0x7F;
    const int detail = ev->u.u.detail;
    const int rx = ev->u.keyButtonPointer.rootX, ry = ev->u.keyButtonPointer.rootY;
    HookEvent out;
    bool deliver = true;
    switch (type) {
      case KeyPress:
      case KeyRelease:
        out.type = type == KeyPress ? HookEvent::Type::KeyPressed : HookEvent::Type::KeyReleased;
        out.key = s->keys[detail & 0xFF];
        out.injected = s->ledger->claim(type, detail);
        break;
      case ButtonPress:
      case ButtonRelease:
        // Claimed even for a wheel release that is not delivered; its note would otherwise linger
        // and could mark a later user event.
        out.injected = s->ledger->claim(type, detail);
        if (detail >= 4 && detail <= 7) {
          // Wheel clicks: one notch per press; the release carries nothing.
          deliver = type == ButtonPress;
          out.type = HookEvent::Type::WheelScrolled;
          out.delta_y = detail == 4 ? 1 : detail == 5 ? -1 : 0;
          out.delta_x = detail == 7 ? 1 : detail == 6 ? -1 : 0;
        } else {
          out.type = type == ButtonPress ? HookEvent::Type::ButtonPressed : HookEvent::Type::ButtonReleased;
          out.button = hook_button(unsigned(detail));
        }
        break;
      case MotionNotify:
        out.type = HookEvent::Type::PointerMoved;
        out.x = rx;
        out.y = ry;
        out.injected = s->ledger->claim(MotionNotify, 0, rx, ry);
        break;
      default: deliver = false;
    }
    if (deliver) (*s->callback)(out);
  }
  XRecordFreeData(data);
}

}  // namespace

X11InputHook::X11InputHook(std::string display_name, std::shared_ptr<EchoLedger> ledger)
    : display_name_(std::move(display_name)), ledger_(std::move(ledger)) {
  if (pipe2(wake_fd_, O_CLOEXEC | O_NONBLOCK) != 0) wake_fd_[0] = wake_fd_[1] = -1;
}

X11InputHook::~X11InputHook() {
  for (int fd : wake_fd_)
    if (fd >= 0) close(fd);
}

// Does nothing unless listen() is running, so an early stop is not remembered for the next call.
void X11InputHook::stop() {
  std::lock_guard lock(m_);
  if (!listening_) return;
  stop_requested_ = true;
  if (wake_fd_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] auto n = write(wake_fd_[1], &c, 1);
  }
}

Status X11InputHook::listen(HookCallback callback) {
  {
    std::lock_guard lock(m_);
    if (listening_) return fail("入力フックは既に動作中です");
    if (wake_fd_[0] < 0) return fail("入力フックを開始できません: " + os_error_text(errno));
    listening_ = true;
    stop_requested_ = false;
    char buf[64];
    // Removes a byte left by an earlier stop(); the pipe is non-blocking, so the loop ends once it
    // is empty.
    while (read(wake_fd_[0], buf, sizeof buf) > 0) {
    }
  }
  // Resets the flags on every return, errors included, so that listen() can be called again.
  // Declared before the connections, it is destroyed after them.
  struct Done {
    X11InputHook* self;
    ~Done() {
      std::lock_guard lock(self->m_);
      self->listening_ = false;
      self->stop_requested_ = false;
    }
  } done{this};

  // RECORD needs two connections: one that controls the context, one whose
  // replies carry the recorded events.
  auto ctl = open_display(display_name_);
  if (!ctl) return std::unexpected(ctl.error());
  auto data = open_display(display_name_);
  if (!data) return std::unexpected(data.error());
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(ctl->get(), &major, &minor))
    return fail("入力フックを開始できません: RECORD 拡張がありません");

  Session session{&callback, ledger_.get()};
  {
    int min_kc = 0, max_kc = 0, per = 0;
    XDisplayKeycodes(ctl->get(), &min_kc, &max_kc);
    session.keys.fill(HookKey::Unknown);
    if (KeySym* map = XGetKeyboardMapping(ctl->get(), KeyCode(min_kc), max_kc - min_kc + 1, &per)) {
      for (int kc = min_kc; kc <= max_kc && kc < 256; ++kc) {
        // The map holds per symbols for each keycode: with min_kc 8 and per 4, keycode 10 starts
        // at index 8.
        const KeySym* row = map + std::size_t(kc - min_kc) * per;
        // The unshifted level names the key; keypad keys also try the Num Lock level.
        HookKey k = HookKey::Unknown;
        for (int level = 0; level < std::min(per, 2) && k == HookKey::Unknown; ++level) k = key_for(row[level]);
        session.keys[kc] = k;
      }
      XFree(map);
    }
  }

  XRecordRange* range = XRecordAllocRange();
  if (!range) return fail("入力フックを開始できません");
  range->device_events.first = KeyPress;
  range->device_events.last = MotionNotify;
  XRecordClientSpec clients = XRecordAllClients;
  XRecordContext ctx = XRecordCreateContext(ctl->get(), 0, &clients, 1, &range, 1);
  XFree(range);
  if (!ctx) return fail("入力フックを開始できません: RECORD コンテキストを作れません");
  // The context must exist in the server before the other connection enables it.
  XSync(ctl->get(), False);
  // The plain call would block until recording ends; this one returns, leaving the loop free to
  // watch for stop().
  if (!XRecordEnableContextAsync(data->get(), ctx, on_record, reinterpret_cast<XPointer>(&session))) {
    XRecordFreeContext(ctl->get(), ctx);
    return fail("入力フックを開始できません: RECORD を有効にできません");
  }

  const int xfd = ConnectionNumber(data->get());
  for (;;) {
    {
      std::lock_guard lock(m_);
      if (stop_requested_) break;
    }
    // Runs before the poll because Xlib may already have read replies into its own queue, where
    // poll cannot see them.
    XRecordProcessReplies(data->get());
    pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    const int n = poll(fds, 2, 50);
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents & (POLLERR | POLLHUP)) break;
  }
  // Disabled over the control connection, as the other one is busy with the recording. The last
  // replies are then processed while session still exists.
  XRecordDisableContext(ctl->get(), ctx);
  XSync(ctl->get(), False);
  XRecordProcessReplies(data->get());
  XRecordFreeContext(ctl->get(), ctx);
  XSync(ctl->get(), False);
  return {};
}

}  // namespace velistra::platform::x11
