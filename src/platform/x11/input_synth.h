#pragma once
// Input synthesis through XTest, and the cursor.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/echo_ledger.h"
#include "platform/x11/x11_common.h"

namespace velistra::platform::x11 {

class X11Input final : public InputSynth, public Cursor {
 public:
  X11Input(DisplayPtr display, std::shared_ptr<EchoLedger> ledger);
  ~X11Input() override;

  Status key_down(HookKey key) override;
  Status key_up(HookKey key) override;
  Status button_down(HookButton button) override;
  Status button_up(HookButton button) override;
  Status move_to(double x, double y) override;
  Status wheel(std::int64_t dx, std::int64_t dy) override;
  Status type_unit(char16_t unit) override;
  std::optional<HookKey> own_key_press(std::uint32_t native_code) override;

  Result<PointI> position() override;
  Status set_position(PointI p) override;

 private:
  struct Spare {
    KeyCode code;
    KeySym bound = NoSymbol;
    std::uint64_t last_use = 0;
  };
  Status key(HookKey key, bool press);
  Status button(unsigned number, bool press);
  Status motion(long long x, long long y);
  Status type_char(char32_t c);
  // The key (and whether Shift) that types `sym` as the keyboard stands, when
  // it can be typed without rebinding; 0 otherwise.
  std::pair<unsigned char, bool> direct_key_locked(unsigned long sym);
  void restore_spares_locked();
  void restorer();

  DisplayPtr d_;
  std::shared_ptr<EchoLedger> ledger_;
  std::mutex m_;
  int width_ = 0, height_ = 0;
  char16_t pending_high_ = 0;
  std::vector<Spare> spares_;
  std::uint64_t use_counter_ = 0;
  // Spare keycodes go back to NoSymbol a moment after the last typed unit.
  std::condition_variable cv_;
  std::chrono::steady_clock::time_point restore_at_{};
  bool restore_pending_ = false;
  bool quit_ = false;
  std::thread restorer_;
};

}  // namespace velistra::platform::x11
