#pragma once
// Where the engine, the script runs, the hotkey bridge and the MCP server
// send their named events. The window shell implements it (to every window);
// nothing below the application layer sees the shell itself.
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace velistra::state {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Status emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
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
