/*
 * Turns parsed JSON into the in-memory Content tree, names found values for the failure texts, and
 * reads single scalars back out of Content. The scalar reads go by the kind and, on a mismatch,
 * hand describe()'s text to the throw functions of failure.h, so they either give a value or throw
 * ReadFailure. describe() and describe_json_value() share describe_number() and debug_string(),
 * which keeps both sources worded alike.
 */
#include "storage/json/content.h"

#include <limits>

#include "storage/json/failure.h"
#include "storage/json/writer.h"

namespace velistra::storage::json {

// Only the argument that belongs to the kind is read, so callers may pass 0 for the others. A kind
// other than u64 and i64 gets the floating point text.
std::string describe_number(Content::Kind kind, std::uint64_t u, std::int64_t i, double f) {
  switch (kind) {
    case Content::Kind::u64: return "integer `" + std::to_string(u) + "`";
    case Content::Kind::i64: return "integer `" + std::to_string(i) + "`";
    default: return "floating point `" + format_f64(f) + "`";
  }
}

std::string debug_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : s) {
    // A plain char may be signed; without the cast a UTF-8 byte such as 0xC3 could be negative,
    // pass the `< 0x20` test and be escaped. As unsigned it goes out unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
          out += "}";
        } else {
          out.push_back(ch);
        }
    }
  }
  out += "\"";
  return out;
}

std::string describe_json_value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null: return "null";
    case T::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_unsigned: return describe_number(Content::Kind::u64, v.get<std::uint64_t>(), 0, 0);
    case T::number_integer: return describe_number(Content::Kind::i64, 0, v.get<std::int64_t>(), 0);
    case T::number_float: return describe_number(Content::Kind::f64, 0, 0, v.get<double>());
    case T::string: return "string " + debug_string(v.get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    default: return "bytes";
  }
}

std::string describe(const Content& c) {
  switch (c.kind) {
    case Content::Kind::null: return "null";
    case Content::Kind::boolean: return c.b ? "boolean `true`" : "boolean `false`";
    case Content::Kind::u64:
    case Content::Kind::i64:
    case Content::Kind::f64: return describe_number(c.kind, c.u, c.i, c.f);
    case Content::Kind::string: return "string " + debug_string(c.s);
    case Content::Kind::seq: return "sequence";
    case Content::Kind::map: return "map";
  }
  return "null";
}

// Copies recursively, one call per nested value. Null and kinds without a case, such as binary,
// leave the default Content, which is null.
Content Content::from_value(const nlohmann::json& v) {
  Content c;
  switch (v.type()) {
    case nlohmann::json::value_t::boolean:
      c.kind = Kind::boolean;
      c.b = v.get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      c.kind = Kind::u64;
      c.u = v.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer: {
      const auto i = v.get<std::int64_t>();
      // A json built from a signed int can hold 5 as number_integer. Moving it to u64 keeps the
      // rule that Kind::i64 is negative, on which content_unsigned() and content_i32() rely.
      if (i >= 0) {
        c.kind = Kind::u64;
        c.u = static_cast<std::uint64_t>(i);
      } else {
        c.kind = Kind::i64;
        c.i = i;
      }
      break;
    }
    case nlohmann::json::value_t::number_float:
      c.kind = Kind::f64;
      c.f = v.get<double>();
      break;
    case nlohmann::json::value_t::string:
      c.kind = Kind::string;
      c.s = v.get<std::string>();
      break;
    case nlohmann::json::value_t::array:
      c.kind = Kind::seq;
      for (const auto& e : v) c.seq.push_back(from_value(e));
      break;
    case nlohmann::json::value_t::object:
      c.kind = Kind::map;
      // nlohmann::json holds object keys sorted and unique, so the map built here is in key order
      // and has no repeats.
      for (auto it = v.begin(); it != v.end(); ++it) c.map.emplace_back(it.key(), from_value(it.value()));
      break;
    default: break;
  }
  return c;
}

std::string content_string(const Content& c, std::string_view expecting) {
  if (c.kind != Content::Kind::string) throw_invalid_type(describe(c), expecting);
  return c.s;
}

namespace {
// A number of the wrong size or sign is an invalid value, other kinds an invalid type. For u32,
// 4294967296 and -1 fail as values, while 1.0 fails as a type because floats aren't converted.
template <class T>
T content_unsigned(const Content& c, const char* name) {
  if (c.kind == Content::Kind::u64) {
    if (c.u <= std::numeric_limits<T>::max()) return static_cast<T>(c.u);
    throw_invalid_value(describe(c), name);
  }
  if (c.kind == Content::Kind::i64) throw_invalid_value(describe(c), name);
  throw_invalid_type(describe(c), name);
}
}  // namespace

std::uint64_t content_u64(const Content& c) { return content_unsigned<std::uint64_t>(c, "u64"); }
std::uint32_t content_u32(const Content& c) { return content_unsigned<std::uint32_t>(c, "u32"); }

std::int32_t content_i32(const Content& c) {
  if (c.kind == Content::Kind::u64) {
    if (c.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return static_cast<std::int32_t>(c.u);
    }
    throw_invalid_value(describe(c), "i32");
  }
  if (c.kind == Content::Kind::i64) {
    // Only the lower bound needs a test, since Kind::i64 is negative: -2147483648 passes,
    // -2147483649 fails.
    if (c.i >= std::numeric_limits<std::int32_t>::min()) return static_cast<std::int32_t>(c.i);
    throw_invalid_value(describe(c), "i32");
  }
  throw_invalid_type(describe(c), "i32");
}

double content_f64(const Content& c) {
  switch (c.kind) {
    // Integers are accepted too; above 2^53 the conversion may round.
    case Content::Kind::u64: return static_cast<double>(c.u);
    case Content::Kind::i64: return static_cast<double>(c.i);
    case Content::Kind::f64: return c.f;
    default: throw_invalid_type(describe(c), "f64");
  }
}

bool content_bool(const Content& c) {
  if (c.kind != Content::Kind::boolean) throw_invalid_type(describe(c), "a boolean");
  return c.b;
}

Timestamp content_timestamp(const Content& c) {
  const std::string s = content_string(c, "an RFC 3339 formatted date and time string");
  auto t = parse_rfc3339(s);
  // The parser's own message goes out as it is, without the "invalid value" wording.
  if (!t) throw_plain(t.error());
  return *t;
}

}  // namespace velistra::storage::json
