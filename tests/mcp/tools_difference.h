/*
 * The two texts are compared as bytes first and then as parsed JSON, so equal texts give an empty
 * string and differing ones always give some message. Tools are paired by name, not by position.
 * The coarser checks, on order, on the rest of the answer and on raw bytes, speak up only while no
 * earlier check has found a line.
 */
#pragma once
// What differs between two tools/list answers, named tool by tool, so a
// failing golden says "tool run_macro: description" instead of printing two
// 5 KB bodies.
#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velistra::mcp::testing {

inline std::string tools_difference(const std::string& got, const std::string& want) {
  if (got == want) return {};
  using Json = nlohmann::ordered_json;
  // The false turns exceptions off: bad JSON gives a discarded value instead.
  const Json g = Json::parse(got, nullptr, false);
  const Json w = Json::parse(want, nullptr, false);
  const auto clip = [](std::string s) {
    if (s.size() <= 160) return s;
    // Steps back while the first byte cut off is a UTF-8 continuation byte. With a three-byte
    // character at bytes 159 to 161, n goes from 160 to 159 and the character is left out whole.
    std::size_t n = 160;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // whole characters only
    return s.substr(0, n) + "…";
  };
  if (g.is_discarded()) return "the answer is not JSON: " + clip(got);
  const auto tools_of = [](const Json& j) -> const Json* {
    if (!j.is_object() || !j.contains("result") || !j["result"].contains("tools")) return nullptr;
    return &j["result"]["tools"];
  };
  const Json* gt = tools_of(g);
  const Json* wt = tools_of(w);
  if (gt == nullptr || wt == nullptr) return "no result.tools in the answer: " + clip(got);
  std::vector<std::string> lines;
  // The pointers lead into g, which outlives the map. Of two tools with one name the later takes
  // the entry.
  std::map<std::string, const Json*> got_by_name;
  std::vector<std::string> got_names, want_names;
  for (const Json& t : *gt) {
    got_names.push_back(t.value("name", ""));
    got_by_name[got_names.back()] = &t;
  }
  for (const Json& t : *wt) {
    const std::string name = t.value("name", "");
    want_names.push_back(name);
    const auto it = got_by_name.find(name);
    if (it == got_by_name.end()) {
      lines.push_back("tool " + name + ": missing");
      continue;
    }
    // contains comes first because operator[] on a const object must not be given a missing key.
    // Such a key shows as null in the message.
    for (const auto& [key, value] : t.items())
      if (!it->second->contains(key) || (*it->second)[key] != value)
        lines.push_back("tool " + name + ": " + key + " is " + clip(it->second->value(key, Json()).dump()) +
                        ", wanted " + clip(value.dump()));
    for (const auto& [key, value] : it->second->items())
      if (!t.contains(key)) lines.push_back("tool " + name + ": " + key + " is not wanted");
  }
  for (const std::string& name : got_names)
    if (std::find(want_names.begin(), want_names.end(), name) == want_names.end())
      lines.push_back("tool " + name + ": not wanted");
  if (lines.empty() && got_names != want_names) lines.push_back("the tools come in another order");
  if (lines.empty() && g != w) lines.push_back("outside the tools: " + clip(g.dump()));
  if (lines.empty()) {
    // The same JSON in other bytes (spacing, escapes, key order of a nested object).
    const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    // mismatch stops at the end of the shorter text, so i is at most got.size() and substr can't
    // throw. With i = 50 the excerpt starts at byte 30.
    const std::size_t i = static_cast<std::size_t>(at.first - got.begin());
    lines.push_back("the same JSON in other bytes, from byte " + std::to_string(i) + ": " +
                    clip(got.substr(i > 20 ? i - 20 : 0)));
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace velistra::mcp::testing
