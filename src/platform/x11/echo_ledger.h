#pragma once
// Recognises the echo of our own XTest input in the recorded event stream:
// synthesis notes each event it is about to send, the hook claims a note
// when the same event comes back. Other clients' XTest input (xdotool) finds
// no note and stays unmarked.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace velistra::platform::x11 {

class EchoLedger {
 public:
  // type: the X event type (KeyPress ... MotionNotify); detail: keycode or
  // button (0 for motion); x, y: root position for motion, else 0.
  void expect(int type, int detail, int x = 0, int y = 0) {
    std::lock_guard lock(m_);
    prune();
    if (notes_.size() >= kMaxNotes) notes_.pop_front();
    notes_.push_back({type, detail, x, y, Clock::now() + kLifetime});
    if (type == kKeyPress) {
      if (window_notes_.size() >= kMaxNotes) window_notes_.pop_front();
      window_notes_.push_back({type, detail, 0, 0, Clock::now() + kWindowLifetime});
    }
  }
  // The same press as our own windows receive it (they hear it apart from
  // the hook).
  bool claim_window_press(int detail) {
    std::lock_guard lock(m_);
    const auto now = Clock::now();
    while (!window_notes_.empty() && window_notes_.front().expires < now) window_notes_.pop_front();
    for (auto it = window_notes_.begin(); it != window_notes_.end(); ++it) {
      if (it->detail == detail) {
        window_notes_.erase(it);
        return true;
      }
    }
    return held_[detail & 0xFF];
  }
  bool claim(int type, int detail, int x = 0, int y = 0) {
    std::lock_guard lock(m_);
    prune();
    const bool key = type == kKeyPress || type == kKeyRelease;
    for (auto it = notes_.begin(); it != notes_.end(); ++it) {
      if (it->type == type && it->detail == detail && it->x == x && it->y == y) {
        notes_.erase(it);
        if (key) held_[detail & 0xFF] = type == kKeyPress;
        return true;
      }
    }
    // The server's key repeat of a key we hold down is ours too: it must
    // neither trigger a hotkey nor be recorded.
    return key && held_[detail & 0xFF];
  }

 private:
  using Clock = std::chrono::steady_clock;
  // A note that never comes back (a move to where the pointer already was)
  // expires, so it cannot mark a later user event.
  static constexpr auto kLifetime = std::chrono::seconds(2);
  static constexpr std::size_t kMaxNotes = 4096;
  // A window gets its key at once; a press sent to another program must not
  // mark the user's next press in ours for long.
  static constexpr auto kWindowLifetime = std::chrono::milliseconds(500);
  struct Note {
    int type, detail, x, y;
    Clock::time_point expires;
  };
  void prune() {
    const auto now = Clock::now();
    while (!notes_.empty() && notes_.front().expires < now) {
      // A release that never came back must not leave the key counted as ours.
      if (notes_.front().type == kKeyRelease) held_[notes_.front().detail & 0xFF] = false;
      notes_.pop_front();
    }
  }
  // X event types (X.h), without pulling the X headers in here.
  static constexpr int kKeyPress = 2;
  static constexpr int kKeyRelease = 3;
  std::mutex m_;
  std::deque<Note> notes_;
  std::deque<Note> window_notes_;
  // Keycodes whose press we sent and whose release has not come back yet.
  std::array<bool, 256> held_{};
};

}  // namespace velistra::platform::x11
