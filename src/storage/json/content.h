#pragma once
// A JSON value read into memory, how a found value is named in the read
// failures, and the reads of one scalar from such a value (no place in their
// failures).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/schema/timestamp.h"

namespace velistra::storage::json {

struct ContentField;

// A value read into memory: the buffered fields of a tagged record, or a
// command argument. Objects keep their keys in order, repeated keys included.
struct Content {
  enum class Kind { null, boolean, u64, i64, f64, string, seq, map };
  Kind kind = Kind::null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;  // always negative for Kind::i64
  double f = 0;
  std::string s;
  std::vector<Content> seq;
  std::vector<ContentField> map;

  static Content from_value(const nlohmann::json& value);
};

// One key of an object and its value. A struct of its own: a pair of a
// type still being defined is not allowed by every compiler.
struct ContentField {
  std::string key;
  Content value;
};

// How a found text is shown in the failures: in quotation marks, with the
// escapes of a debug view ("\n", "\0", "\u{1b}").
std::string debug_string(std::string_view s);
// How a found value is named in the failures: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Content& value);
// The same for a number of the given kind (u64, i64, else f64).
std::string describe_number(Content::Kind kind, std::uint64_t u, std::int64_t i, double f);
// The same for a parsed value (command arguments, MCP requests); "bytes" for a
// binary value, which JSON text never gives.
std::string describe_json_value(const nlohmann::json& value);

std::string content_string(const Content& c, std::string_view expecting = "a string");
std::uint64_t content_u64(const Content& c);
std::uint32_t content_u32(const Content& c);
std::int32_t content_i32(const Content& c);
double content_f64(const Content& c);
bool content_bool(const Content& c);
Timestamp content_timestamp(const Content& c);

}  // namespace velistra::storage::json
