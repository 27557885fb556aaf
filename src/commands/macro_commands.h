#pragma once
// Recording, playback, macro library and macro event editing commands, and
// the window-relative position rules they share.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "storage/schema/macro.h"

namespace velistra::commands {

// Adds (dx, dy) to the position of every pointer move and wheel event, with
// 32-bit wrap-around so that a subtraction at recording time is undone
// exactly; other events carry no position.
void shift_positions(std::vector<storage::MacroEvent>& events, std::int32_t dx, std::int32_t dy);

// Makes a recording relative to the foreground window's top-left corner:
// gives the origin it used, or none (positions stay absolute) when no
// foreground window can be read.
std::optional<std::pair<std::int32_t, std::int32_t>> make_window_relative(
    std::vector<storage::MacroEvent>& events, platform::Windows& windows);

// The events of `macro` at screen positions: a window-relative macro gets the
// current foreground window's top-left corner added, or its stored origin
// when no foreground window can be read.
std::vector<storage::MacroEvent> playable_events(const storage::MacroData& macro,
                                                 platform::Windows& windows);

}  // namespace velistra::commands
