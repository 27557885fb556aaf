#pragma once
// The answer every page message gets: {"ok":true,"value":...} or
// {"ok":false,"error":"<text>"}.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velistra::shell {

inline std::string json_text(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `compact_json` empty counts as null.
inline std::string ok_envelope(const std::string& compact_json) {
  return "{\"ok\":true,\"value\":" + (compact_json.empty() ? std::string("null") : compact_json) + "}";
}

inline std::string error_envelope(std::string_view message) {
  return "{\"ok\":false,\"error\":" + json_text(message) + "}";
}

// One message of a page, read: a JSON object with a string `kind`.
struct PageMessage {
  std::string kind;
  nlohmann::json args;  // `args`, {} when missing or null
  nlohmann::json fields;

  // A string field, empty when missing or not a string.
  std::string text(const char* key) const {
    auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
  }
};

// None for anything else: "the bridge cannot read this message" (kUnreadable).
inline std::optional<PageMessage> read_page_message(std::string_view text) {
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) return std::nullopt;
  PageMessage out;
  out.kind = message["kind"];
  out.args = message.contains("args") ? message["args"] : nlohmann::json::object();
  if (out.args.is_null()) out.args = nlohmann::json::object();
  out.fields = std::move(message);
  return out;
}

inline constexpr std::string_view kUnreadable = "the bridge cannot read this message";

}  // namespace velistra::shell
