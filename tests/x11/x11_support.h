/*
 * Opens the X11 backend for a test and provides a real window that tests can paint, focus and type
 * into. The window has its own display connection, and a background thread reads its events into
 * fields that the test polls or waits on. Two mutexes divide the work: xm_ guards the connection
 * and the list of paints, m_ guards what the events reported. Code that needs both takes xm_
 * first. Key presses become characters through keysym_to_char and are handed out as UTF-8 by
 * to_utf8.
 */
#pragma once
// Helpers of the X11 tests: the backend on the test's display, and a plain
// Xlib window on a connection of its own, whose events a thread collects as
// a real program would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/x11/x11_common.h"
#include "platform/platform.h"
#include "platform/x11/x11_platform.h"
#include "support/eventually.h"

namespace velistra::platform::x11::testing {

// A failure is recorded as a test failure and gives null, so callers assert on the pointer before
// using it.
inline std::unique_ptr<PlatformBackend> open_backend() {
  auto b = open_x11_platform();
  EXPECT_TRUE(b.has_value()) << (b ? "" : b.error().message);
  return b ? std::move(*b) : nullptr;
}

using test_support::eventually;

// Keysyms from 0x01000000 up carry a Unicode code point in their low 24 bits: 0x010065E5 is
// U+65E5, 日. Latin-1 keysyms equal their code point. Anything else except Return and Tab, such as
// Shift, gives 0, which the caller drops.
inline char32_t keysym_to_char(KeySym ks) {
  if ((ks & 0xFF000000) == 0x01000000) return char32_t(ks & 0xFFFFFF);
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) return char32_t(ks);
  if (ks == 0xFF0D) return U'\n';
  if (ks == 0xFF09) return U'\t';
  return 0;
}

// Picks one to four bytes by the size of the code point. U+65E5 takes the three-byte branch and
// becomes E6 97 A5.
inline std::string to_utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class TestWindow {
 public:
  TestWindow(int x, int y, int w, int h, const std::string& title, bool override_redirect = false) : w_(w), h_(h) {
    d_ = XOpenDisplay(nullptr);
    if (!d_) throw std::runtime_error("no display");
    const int scr = DefaultScreen(d_);
    XSetWindowAttributes a{};
    a.override_redirect = override_redirect;
    a.background_pixel = WhitePixel(d_, scr);
    // Selected at creation, before the window is mapped, so the MapNotify that the constructor
    // waits for cannot be missed.
    a.event_mask = KeyPressMask | StructureNotifyMask | ExposureMask | FocusChangeMask;
    win_ = XCreateWindow(d_, RootWindow(d_, scr), x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    Xutf8SetWMProperties(d_, win_, title.c_str(), title.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
    XChangeProperty(d_, win_, XInternAtom(d_, "_NET_WM_NAME", False), XInternAtom(d_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    // With this protocol set, a window manager asks for a close by a message, which pump()
    // records, instead of cutting the connection.
    Atom del = XInternAtom(d_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d_, win_, &del, 1);
    // Ask the manager to place it where we say.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | USSize;
    hints.x = x, hints.y = y, hints.width = w, hints.height = h;
    XSetWMNormalHints(d_, win_, &hints);
    XMapRaised(d_, win_);
    XSync(d_, False);
    // Up to here the constructor uses the connection without xm_, which works only because no
    // other thread exists yet.
    thread_ = std::thread([this] { pump(); });
    EXPECT_TRUE(wait([&] { return mapped_; })) << "window never mapped";
  }
  ~TestWindow() {
    // The thread must have ended before the window and the display go, since pump() uses both.
    quit_ = true;
    thread_.join();
    XDestroyWindow(d_, win_);
    XCloseDisplay(d_);
  }

  Window id() const { return win_; }

  void fill(int x, int y, int w, int h, Rgb c) {
    std::lock_guard lock(xm_);
    // Kept so that an Expose can paint it again. All rectangles are redrawn in order, so later
    // ones cover earlier ones.
    paints_.push_back({x, y, w, h, c});
    draw_locked();
  }
  void focus() {
    std::lock_guard lock(xm_);
    // X refuses focus to a window that is not viewable; the constructor has already waited for the
    // mapping.
    XSetInputFocus(d_, win_, RevertToParent, CurrentTime);
    XSync(d_, False);
  }
  std::string typed() {
    std::lock_guard lock(m_);
    return to_utf8(typed_);
  }
  bool delete_requested() {
    std::lock_guard lock(m_);
    return delete_requested_;
  }
  bool mapped() {
    std::lock_guard lock(m_);
    return mapped_;
  }
  // `pred` runs under the event lock: it reads the fields, not the getters.
  bool wait(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, pred);
  }
  Display* display() { return d_; }
  std::mutex& x_lock() { return xm_; }

 private:
  struct Paint {
    int x, y, w, h;
    Rgb c;
  };
  // The caller must hold xm_. Colours are packed as 0xRRGGBB, so {220, 20, 30} becomes 0xDC141E.
  // The closing XSync makes the server finish painting before the return, so a capture through
  // another connection sees it.
  void draw_locked() {
    GC gc = XCreateGC(d_, win_, 0, nullptr);
    for (auto& p : paints_) {
      XSetForeground(d_, gc, (unsigned long)(p.c.r) << 16 | (unsigned long)(p.c.g) << 8 | p.c.b);
      XFillRectangle(d_, win_, gc, p.x, p.y, unsigned(p.w), unsigned(p.h));
    }
    XFreeGC(d_, gc);
    XSync(d_, False);
  }
  void pump() {
    while (!quit_) {
      std::unique_lock xl(xm_);
      // XNextEvent would block while holding xm_ if nothing were queued. Checking first, and
      // sleeping with the lock released, lets fill() and focus() in.
      if (!XPending(d_)) {
        xl.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      XEvent e;
      XNextEvent(d_, &e);
      std::lock_guard lock(m_);
      switch (e.type) {
        case MapNotify: mapped_ = true; break;
        case UnmapNotify: mapped_ = false; break;
        case Expose: draw_locked(); break;
        // Xlib caches the keyboard mapping; without the refresh, keys whose mapping another client
        // changed would be read as their old characters.
        case MappingNotify: XRefreshKeyboardMapping(&e.xmapping); break;
        case KeyPress: {
          char buf[32];
          KeySym ks = NoSymbol;
          // The keysym is used and not buf, which can hold only Latin-1 text.
          XLookupString(&e.xkey, buf, sizeof buf, &ks, nullptr);
          if (char32_t c = keysym_to_char(ks)) typed_ += c;
          break;
        }
        case ClientMessage:
          if (Atom(e.xclient.data.l[0]) == XInternAtom(d_, "WM_DELETE_WINDOW", False)) delete_requested_ = true;
          break;
        default: break;
      }
      cv_.notify_all();
    }
  }

  Display* d_ = nullptr;
  Window win_ = 0;
  int w_, h_;
  std::mutex xm_;  // the connection
  std::mutex m_;   // what the events told
  std::condition_variable cv_;
  std::vector<Paint> paints_;
  std::u32string typed_;
  bool mapped_ = false;
  bool delete_requested_ = false;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace velistra::platform::x11::testing
