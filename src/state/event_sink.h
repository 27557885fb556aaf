#pragma once
// Where the engine, the script runs, the hotkey bridge and the MCP server
// send their named events. The window shell implements it (to every window);
// nothing below the application layer sees the shell itself.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace velistra::state {

// Which of the program's windows has the keyboard, as far as the shell can
// tell: `known` false when it cannot; else `label`, empty when none has.
struct KeyWindow {
  bool known = false;
  std::string label;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Status emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // Asked when a hotkey is pressed, from any thread. A shell whose page sees
  // its own keys (the GTK one) need not tell.
  virtual KeyWindow key_window() { return {}; }
};

// Sends and forgets: a window that cannot be reached (a failure or a throw)
// never stops the sender. A null sink sends nothing.
inline void emit_quietly(EventSink* sink, std::string_view event, const nlohmann::ordered_json& payload) {
  if (sink == nullptr) return;
  try {
    (void)sink->emit(event, payload);
  } catch (...) {
  }
}

}  // namespace velistra::state
