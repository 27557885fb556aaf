/*
 * Turns a recorded macro into lines of script text in the syntax that the script parser reads. The
 * converter walks the events in order, writes a WAIT line for the pause before an event, then lets
 * a visit on the event's variant pick the command line. Key events go through the virtual-key
 * naming function, whose named results are entries of the parser's key table. Nothing is kept
 * between calls; the lines are gathered in one vector and joined at the end.
 */
#include "script/macro_to_script.h"

#include <fmt/format.h>

#include <cstdlib>
#include <vector>

namespace velistra::script {

// Codes 0x30-0x39 and 0x41-0x5A equal the ASCII codes of 0-9 and A-Z, so the code itself is the
// character: 0x41 gives "A".
std::string vk_to_key_name(std::uint32_t vk) {
  if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) return std::string(1, static_cast<char>(vk));
  // 0x70 is 112, so subtracting 111 gives F1, and 0x7B (123) gives F12.
  if (vk >= 0x70 && vk <= 0x7B) return fmt::format("F{}", vk - 111);
  switch (vk) {
    case 0x08: return "BACKSPACE";
    case 0x09: return "TAB";
    case 0x0D: return "ENTER";
    case 0x10: return "SHIFT";
    case 0x11: return "CTRL";
    case 0x12: return "ALT";
    case 0x14: return "CAPSLOCK";
    case 0x1B: return "ESC";
    case 0x20: return "SPACE";
    case 0x21: return "PGUP";
    case 0x22: return "PGDN";
    case 0x23: return "END";
    case 0x24: return "HOME";
    case 0x25: return "LEFT";
    case 0x26: return "UP";
    case 0x27: return "RIGHT";
    case 0x28: return "DOWN";
    case 0x2D: return "INSERT";
    case 0x2E: return "DELETE";
    case 0x5B: return "WIN";
    case 0xA0: return "LSHIFT";
    case 0xA1: return "RSHIFT";
    case 0xA2: return "LCTRL";
    case 0xA3: return "RCTRL";
    default: break;
  }
  return fmt::format("VK_0x{:02X}", vk);
}

std::string convert_macro_to_script(const storage::MacroData& macro) {
  using E = storage::MacroEvent;
  std::vector<std::string> lines{fmt::format("# {} から変換", macro.name), ""};
  // Without an origin both offsets are 0 and the recorded positions are written unchanged.
  const std::int64_t ox = macro.coord_origin ? macro.coord_origin->first : 0;
  const std::int64_t oy = macro.coord_origin ? macro.coord_origin->second : 0;
  for (const E& event : macro.events) {
    const std::uint64_t delay = event.delay();
    // A Wait event writes its delay as its own line below, so it is left out here to avoid pausing
    // twice.
    if (!std::holds_alternative<E::Wait>(event.value) && delay != 0) lines.push_back(fmt::format("WAIT {}", delay));
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, E::KeyDown>) {
            lines.push_back("KEY_DOWN " + vk_to_key_name(v.vk));
          } else if constexpr (std::is_same_v<T, E::KeyUp>) {
            lines.push_back("KEY_UP " + vk_to_key_name(v.vk));
          } else if constexpr (std::is_same_v<T, E::MouseMove>) {
            lines.push_back(fmt::format("MOUSE_MOVE {} {}", v.x + ox, v.y + oy));
          } else if constexpr (std::is_same_v<T, E::MouseDown>) {
            lines.push_back(fmt::format("MOUSE_DOWN {}", storage::mouse_button_name(v.button)));
          } else if constexpr (std::is_same_v<T, E::MouseUp>) {
            lines.push_back(fmt::format("MOUSE_UP {}", storage::mouse_button_name(v.button)));
          } else if constexpr (std::is_same_v<T, E::Scroll>) {
            const std::int64_t dy = v.delta_y, dx = v.delta_x;
            // The sign becomes the direction word and the amount is written positive: dy = -3
            // gives "SCROLL DOWN 3", which read_scroll turns back into -3.
            if (dy != 0)
              lines.push_back(fmt::format("SCROLL {} {}", dy > 0 ? "UP" : "DOWN", std::llabs(dy)));
            else
              lines.push_back(fmt::format("SCROLL {} {}", dx > 0 ? "RIGHT" : "LEFT", std::llabs(dx)));
          } else {
            lines.push_back(fmt::format("WAIT {}", v.delay));
          }
        },
        event.value);
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace velistra::script
