/*
 * Builds the shared state around a new hotkey channel, whose sender the recorder keeps and whose
 * receiver goes to the caller.
 */
#include "state/app_state.h"

#include <algorithm>
#include <limits>

namespace velistra::state {

NewAppState new_app_state(storage::AppSettings settings) {
  auto [tx, rx] = make_channel<HotkeyAction>();
  // Read before `settings` is moved into the state.
  const std::uint64_t interval = settings.mouse_move_interval_ms;
  auto state = std::make_shared<AppState>(std::move(tx), std::move(settings));
  // A bare cast would wrap 4294967296 to 0; the clamp gives 4294967295.
  state->recorder.move_interval_ms =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(interval, std::numeric_limits<std::uint32_t>::max()));
  return {std::move(state), std::move(rx)};
}

SharedScheduleList new_schedule_list() { return std::make_shared<ScheduleList>(); }

}  // namespace velistra::state
