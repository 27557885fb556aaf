#pragma once
// Recognises the echo of our own XTest input in the recorded event stream:
// synthesis notes each event it is about to send, the hook claims a note
// when the same event comes back. Other clients' XTest input (xdotool) finds
// no note and stays unmarked.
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
  }
  bool claim(int type, int detail, int x = 0, int y = 0) {
    std::lock_guard lock(m_);
    prune();
    for (auto it = notes_.begin(); it != notes_.end(); ++it) {
      if (it->type == type && it->detail == detail && it->x == x && it->y == y) {
        notes_.erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  // A note that never comes back (a move to where the pointer already was)
  // expires, so it cannot mark a later user event.
  static constexpr auto kLifetime = std::chrono::seconds(2);
  static constexpr std::size_t kMaxNotes = 4096;
  struct Note {
    int type, detail, x, y;
    Clock::time_point expires;
  };
  void prune() {
    const auto now = Clock::now();
    while (!notes_.empty() && notes_.front().expires < now) notes_.pop_front();
  }
  std::mutex m_;
  std::deque<Note> notes_;
};

}  // namespace velistra::platform::x11
