#pragma once
// Input synthesis through SendInput, every input signed with
// kInputSignature so that the hook knows it as ours; and the cursor.

#include "platform/platform.h"

namespace velistra::platform::win32 {

class Win32Input final : public InputSynth, public Cursor {
 public:
  Status key_down(HookKey key) override;
  Status key_up(HookKey key) override;
  Status button_down(HookButton button) override;
  Status button_up(HookButton button) override;
  Status move_to(double x, double y) override;
  Status wheel(std::int64_t dx, std::int64_t dy) override;
  // One SendInput of a KEYEVENTF_UNICODE press and release of the unit: the
  // receiving program joins a surrogate pair from two such calls.
  Status type_unit(char16_t unit) override;

  Result<PointI> position() override;
  Status set_position(PointI p) override;

 private:
  Status key(HookKey key, bool press);
  Status button(HookButton button, bool press);
};

}  // namespace velistra::platform::win32
