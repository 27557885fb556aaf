#include "storage/json/reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/utf8.h"
#include "storage/json/writer.h"

namespace velistra::storage::json {

// ---------------------------------------------------------------- failures

std::string ReadFailure::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

[[noreturn]] void throw_plain(std::string message) { throw ReadFailure{std::move(message), 0, 0}; }

std::string describe_number(Content::Kind kind, std::uint64_t u, std::int64_t i, double f) {
  switch (kind) {
    case Content::Kind::u64: return "integer `" + std::to_string(u) + "`";
    case Content::Kind::i64: return "integer `" + std::to_string(i) + "`";
    default: return "floating point `" + format_f64(f) + "`";
  }
}

bool is_hex(char c, int& v) {
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else return false;
  return true;
}

std::optional<std::size_t> find_name(const std::vector<std::string_view>& names, std::string_view s) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == s) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_field(const RecordSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].name == key) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string debug_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : s) {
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


std::string unknown_variant_text(std::string_view name, const std::vector<std::string_view>& names) {
  // Appends only: GCC 12 at -O3 misreads "`" + std::string(...) as an
  // overlapping copy (-Wrestrict).
  auto quoted = [](std::string& out, std::string_view s) {
    out += '`';
    out += s;
    out += '`';
  };
  std::string out = "unknown variant ";
  quoted(out, name);
  out += ", ";
  if (names.empty()) return out + "there are no variants";
  out += "expected ";
  if (names.size() == 1) {
    quoted(out, names[0]);
    return out;
  }
  if (names.size() == 2) {
    quoted(out, names[0]);
    out += " or ";
    quoted(out, names[1]);
    return out;
  }
  out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    quoted(out, names[i]);
  }
  return out;
}

void throw_invalid_type(const std::string& unexpected, std::string_view expected) {
  throw_plain("invalid type: " + unexpected + ", expected " + std::string(expected));
}
void throw_invalid_value(const std::string& unexpected, std::string_view expected) {
  throw_plain("invalid value: " + unexpected + ", expected " + std::string(expected));
}
void throw_invalid_length(std::size_t count, std::string_view expected) {
  throw_plain("invalid length " + std::to_string(count) + ", expected " + std::string(expected));
}
void throw_missing_field(std::string_view name) {
  throw_plain("missing field `" + std::string(name) + "`");
}
void throw_duplicate_field(std::string_view name) {
  throw_plain("duplicate field `" + std::string(name) + "`");
}
void throw_unknown_variant(std::string_view name, const std::vector<std::string_view>& names) {
  throw_plain(unknown_variant_text(name, names));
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
      for (auto it = v.begin(); it != v.end(); ++it) c.map.emplace_back(it.key(), from_value(it.value()));
      break;
    default:
      break;
  }
  return c;
}

// ---------------------------------------------------------------- text reader

Reader::Reader(std::string_view text) : text_(text) {}

namespace {
struct Pos {
  std::size_t line, column;
};
Pos position_of(std::string_view text, std::size_t i) {
  std::size_t start_of_line = 0;
  const auto nl = text.substr(0, i).rfind('\n');
  if (nl != std::string_view::npos) start_of_line = nl + 1;
  std::size_t line = 1;
  for (std::size_t k = 0; k < start_of_line; ++k) {
    if (text[k] == '\n') ++line;
  }
  return {line, i - start_of_line};
}
}  // namespace

void Reader::fail_here(std::string message) const {
  const Pos p = position_of(text_, index_);
  throw ReadFailure{std::move(message), p.line, p.column};
}

void Reader::fail_peek(std::string message) const {
  const Pos p = position_of(text_, std::min(index_ + 1, text_.size()));
  throw ReadFailure{std::move(message), p.line, p.column};
}

std::optional<char> Reader::peek() const {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_];
}

std::optional<char> Reader::next() {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_++];
}

std::optional<char> Reader::peek_ws() {
  while (index_ < text_.size()) {
    const char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
  return std::nullopt;
}

void Reader::enter() {
  if (--depth_ == 0) fail_peek("recursion limit exceeded");
}

void Reader::end() {
  if (peek_ws()) fail_peek("trailing characters");
}

void Reader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    const auto c = next();
    if (!c) fail_here("EOF while parsing a value");
    if (*c != expected) fail_here("expected ident");
  }
}

std::uint16_t Reader::decode_hex_escape() {
  if (index_ + 4 > text_.size()) {
    index_ = text_.size();
    fail_here("EOF while parsing a string");
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int v;
    const bool ok = is_hex(text_[index_], v);
    ++index_;
    if (!ok) fail_here("invalid escape");
    n = static_cast<std::uint16_t>((n << 4) + v);
  }
  return n;
}

void Reader::parse_escape(std::string& out) {
  const auto ch = next();
  if (!ch) fail_here("EOF while parsing a string");
  switch (*ch) {
    case '"': out.push_back('"'); return;
    case '\\': out.push_back('\\'); return;
    case '/': out.push_back('/'); return;
    case 'b': out.push_back('\b'); return;
    case 'f': out.push_back('\f'); return;
    case 'n': out.push_back('\n'); return;
    case 'r': out.push_back('\r'); return;
    case 't': out.push_back('\t'); return;
    case 'u': break;
    default: fail_here("invalid escape");
  }
  const std::uint16_t n = decode_hex_escape();
  if (n >= 0xDC00 && n <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(out, n);
    return;
  }
  if (index_ >= text_.size()) fail_here("EOF while parsing a string");
  if (text_[index_] != '\\') {
    ++index_;
    fail_here("unexpected end of hex escape");
  }
  ++index_;
  if (index_ >= text_.size()) fail_here("EOF while parsing a string");
  if (text_[index_] != 'u') {
    ++index_;
    fail_here("unexpected end of hex escape");
  }
  ++index_;
  const std::uint16_t n2 = decode_hex_escape();
  if (n2 < 0xDC00 || n2 > 0xDFFF) fail_here("lone leading surrogate in hex escape");
  append_utf8(out, ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
}

// After the opening quotation mark.
std::string Reader::parse_str() {
  std::string out;
  for (;;) {
    const std::size_t start = index_;
    while (index_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++index_;
    }
    out.append(text_.substr(start, index_ - start));
    if (index_ == text_.size()) fail_here("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      ++index_;
      return out;
    }
    if (c == '\\') {
      ++index_;
      parse_escape(out);
    } else if (c < 0x20) {
      ++index_;
      fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    } else {
      char32_t cp;
      const std::size_t n = decode_utf8(text_, index_, cp);
      if (n == 0) {
        ++index_;
        fail_here("invalid unicode code point");
      }
      out.append(text_.substr(index_, n));
      index_ += n;
    }
  }
}

void Reader::ignore_str() {
  for (;;) {
    while (index_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++index_;
    }
    if (index_ == text_.size()) fail_here("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      ++index_;
      return;
    }
    if (c == '\\') {
      ++index_;
      const auto ch = next();
      if (!ch) fail_here("EOF while parsing a string");
      switch (*ch) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u': decode_hex_escape(); break;
        default: fail_here("invalid escape");
      }
    } else if (c < 0x20) {
      ++index_;
      fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    } else {
      char32_t cp;
      const std::size_t n = decode_utf8(text_, index_, cp);
      if (n == 0) {
        ++index_;
        fail_here("invalid unicode code point");
      }
      index_ += n;
    }
  }
}

Reader::Number Reader::parse_number() {
  const std::size_t start = index_;
  bool positive = true;
  if (peek() == '-') {
    eat();
    positive = false;
  }
  auto is_digit = [](std::optional<char> c) { return c && *c >= '0' && *c <= '9'; };
  const auto first = next();
  if (!first) fail_here("EOF while parsing a value");
  std::uint64_t sig = 0;
  bool is_float = false;
  if (*first == '0') {
    if (is_digit(peek())) fail_peek("invalid number");
  } else if (*first >= '1' && *first <= '9') {
    sig = static_cast<std::uint64_t>(*first - '0');
    while (is_digit(peek())) {
      const auto d = static_cast<std::uint64_t>(*peek() - '0');
      if (sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        is_float = true;  // too long for 64 bits: read as a float
        while (is_digit(peek())) eat();
        break;
      }
      eat();
      sig = sig * 10 + d;
    }
  } else {
    fail_here("invalid number");
  }
  if (peek() == '.') {
    is_float = true;
    eat();
    bool any = false;
    while (is_digit(peek())) {
      eat();
      any = true;
    }
    if (!any) {
      if (peek()) fail_peek("invalid number");
      fail_peek("EOF while parsing a value");
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    eat();
    if (peek() == '+' || peek() == '-') eat();
    const auto c = next();
    if (!c) fail_here("EOF while parsing a value");
    if (*c < '0' || *c > '9') fail_here("invalid number");
    while (is_digit(peek())) eat();
  }
  Number n{};
  if (!is_float) {
    if (positive) {
      n.kind = Content::Kind::u64;
      n.u = sig;
    } else if (sig == 0 || sig > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      n.kind = Content::Kind::f64;  // "-0" and values below the 64-bit range
      n.f = -static_cast<double>(sig);
    } else {
      n.kind = Content::Kind::i64;
      n.i = static_cast<std::int64_t>(0 - sig);
    }
    return n;
  }
  const std::string lexeme(text_.substr(start, index_ - start));
  const double f = std::strtod(lexeme.c_str(), nullptr);
  if (std::isinf(f)) fail_here("number out of range");
  n.kind = Content::Kind::f64;
  n.f = f;
  return n;
}

void Reader::invalid_type_at(std::string_view expecting) {
  const char c = peek().value_or('\0');
  std::string found;
  switch (c) {
    case 'n': eat(); parse_ident("ull"); found = "null"; break;
    case 't': eat(); parse_ident("rue"); found = "boolean `true`"; break;
    case 'f': eat(); parse_ident("alse"); found = "boolean `false`"; break;
    case '"': eat(); found = "string " + debug_string(parse_str()); break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        const Number n = parse_number();
        found = describe_number(n.kind, n.u, n.i, n.f);
      } else {
        fail_peek("expected value");
      }
  }
  fail_here("invalid type: " + found + ", expected " + std::string(expecting));
}

std::string Reader::read_string(std::string_view expecting) {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '"') invalid_type_at(expecting);
  eat();
  return parse_str();
}

namespace {
template <class T>
T checked_unsigned(Reader& r, const char* name, Content::Kind kind, std::uint64_t u, std::int64_t i,
                   double f) {
  if (kind == Content::Kind::u64) {
    if (u <= std::numeric_limits<T>::max()) return static_cast<T>(u);
    r.fail_here("invalid value: " + describe_number(kind, u, i, f) + ", expected " + name);
  }
  if (kind == Content::Kind::i64) {
    r.fail_here("invalid value: " + describe_number(kind, u, i, f) + ", expected " + name);
  }
  r.fail_here("invalid type: " + describe_number(kind, u, i, f) + ", expected " + name);
}
}  // namespace

std::uint64_t Reader::read_u64() {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '-' && (*c < '0' || *c > '9')) invalid_type_at("u64");
  const Number n = parse_number();
  return checked_unsigned<std::uint64_t>(*this, "u64", n.kind, n.u, n.i, n.f);
}

std::uint32_t Reader::read_u32() {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '-' && (*c < '0' || *c > '9')) invalid_type_at("u32");
  const Number n = parse_number();
  return checked_unsigned<std::uint32_t>(*this, "u32", n.kind, n.u, n.i, n.f);
}

std::uint16_t Reader::read_u16() {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '-' && (*c < '0' || *c > '9')) invalid_type_at("u16");
  const Number n = parse_number();
  return checked_unsigned<std::uint16_t>(*this, "u16", n.kind, n.u, n.i, n.f);
}

std::int32_t Reader::read_i32() {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '-' && (*c < '0' || *c > '9')) invalid_type_at("i32");
  const Number n = parse_number();
  const std::string found = describe_number(n.kind, n.u, n.i, n.f);
  if (n.kind == Content::Kind::u64) {
    if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return static_cast<std::int32_t>(n.u);
    }
    fail_here("invalid value: " + found + ", expected i32");
  }
  if (n.kind == Content::Kind::i64) {
    if (n.i >= std::numeric_limits<std::int32_t>::min()) return static_cast<std::int32_t>(n.i);
    fail_here("invalid value: " + found + ", expected i32");
  }
  fail_here("invalid type: " + found + ", expected i32");
}

double Reader::read_f64() {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '-' && (*c < '0' || *c > '9')) invalid_type_at("f64");
  const Number n = parse_number();
  switch (n.kind) {
    case Content::Kind::u64: return static_cast<double>(n.u);
    case Content::Kind::i64: return static_cast<double>(n.i);
    default: return n.f;
  }
}

bool Reader::read_bool() {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c == 't') {
    eat();
    parse_ident("rue");
    return true;
  }
  if (*c == 'f') {
    eat();
    parse_ident("alse");
    return false;
  }
  invalid_type_at("a boolean");
}

Timestamp Reader::read_timestamp() {
  const std::string s = read_string("an RFC 3339 formatted date and time string");
  auto t = parse_rfc3339(s);
  if (!t) fail_here(t.error());
  return *t;
}

bool Reader::read_null() {
  if (peek_ws() != 'n') return false;
  eat();
  parse_ident("ull");
  return true;
}

void Reader::parse_colon() {
  const auto c = peek_ws();
  if (c == ':') {
    eat();
    return;
  }
  if (c) fail_peek("expected `:`");
  fail_peek("EOF while parsing an object");
}

std::optional<char> Reader::next_element(bool& first) {
  auto c = peek_ws();
  if (c == ']') return std::nullopt;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c) {
    if (first) {
      first = false;
    } else {
      fail_peek("expected `,` or `]`");
    }
  } else {
    fail_peek("EOF while parsing a list");
  }
  if (c == ']') fail_peek("trailing comma");
  if (!c) fail_peek("EOF while parsing a value");
  return c;
}

std::optional<char> Reader::next_key(bool& first) {
  auto c = peek_ws();
  if (c == '}') return std::nullopt;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c) {
    if (first) {
      first = false;
    } else {
      fail_peek("expected `,` or `}`");
    }
  } else {
    fail_peek("EOF while parsing an object");
  }
  if (c == '"') {
    eat();
    return c;
  }
  if (c == '}') fail_peek("trailing comma");
  if (!c) fail_peek("EOF while parsing a value");
  fail_peek("key must be a string");
}

void Reader::end_seq() {
  const auto c = peek_ws();
  if (c == ']') {
    eat();
    return;
  }
  if (c == ',') {
    eat();
    if (peek_ws() == ']') fail_peek("trailing comma");
    fail_peek("trailing characters");
  }
  if (c) fail_peek("trailing characters");
  fail_peek("EOF while parsing a list");
}

void Reader::skip_value() {
  std::string stack;  // enclosing brackets
  std::optional<char> enclosing;
  for (;;) {
    const auto peeked = peek_ws();
    if (!peeked) fail_peek("EOF while parsing a value");
    std::optional<char> frame;
    switch (*peeked) {
      case 'n': eat(); parse_ident("ull"); break;
      case 't': eat(); parse_ident("rue"); break;
      case 'f': eat(); parse_ident("alse"); break;
      case '"': eat(); ignore_str(); break;
      case '[':
      case '{':
        if (enclosing) stack.push_back(*enclosing);
        enclosing.reset();
        eat();
        frame = *peeked;
        break;
      default:
        if (*peeked == '-') {
          eat();
          ignore_integer();
        } else if (*peeked >= '0' && *peeked <= '9') {
          ignore_integer();
        } else {
          fail_peek("expected value");
        }
    }
    bool accept_comma;
    char f;
    if (frame) {
      accept_comma = false;
      f = *frame;
    } else if (enclosing) {
      accept_comma = true;
      f = *enclosing;
      enclosing.reset();
    } else if (!stack.empty()) {
      accept_comma = true;
      f = stack.back();
      stack.pop_back();
    } else {
      return;
    }
    for (;;) {
      const auto c = peek_ws();
      if (c == ',' && accept_comma) {
        eat();
        break;
      }
      if ((c == ']' && f == '[') || (c == '}' && f == '{')) {
        eat();
        if (stack.empty()) return;
        f = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (c) {
        if (accept_comma) fail_peek(f == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        break;
      }
      fail_peek(f == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
    }
    if (f == '{') {
      const auto c = peek_ws();
      if (c == '"') {
        eat();
      } else if (c) {
        fail_peek("key must be a string");
      } else {
        fail_peek("EOF while parsing an object");
      }
      ignore_str();
      const auto colon = peek_ws();
      if (colon == ':') {
        eat();
      } else if (colon) {
        fail_peek("expected `:`");
      } else {
        fail_peek("EOF while parsing an object");
      }
    }
    enclosing = f;
  }
}

void Reader::ignore_integer() {
  auto is_digit = [](std::optional<char> c) { return c && *c >= '0' && *c <= '9'; };
  const char c = next().value_or('\0');
  if (c == '0') {
    if (is_digit(peek())) fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) eat();
  } else {
    fail_here("invalid number");
  }
  if (peek() == '.') {
    eat();
    bool any = false;
    while (is_digit(peek())) {
      eat();
      any = true;
    }
    if (!any) fail_peek("invalid number");
  }
  if (peek() == 'e' || peek() == 'E') ignore_exponent();
}

void Reader::ignore_exponent() {
  eat();
  if (peek() == '+' || peek() == '-') eat();
  const char c = next().value_or('\0');
  if (c < '0' || c > '9') fail_here("invalid number");
  while (peek() && *peek() >= '0' && *peek() <= '9') eat();
}

Content Reader::read_content() {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  Content out;
  switch (*c) {
    case 'n': eat(); parse_ident("ull"); return out;
    case 't': eat(); parse_ident("rue"); out.kind = Content::Kind::boolean; out.b = true; return out;
    case 'f': eat(); parse_ident("alse"); out.kind = Content::Kind::boolean; return out;
    case '"':
      eat();
      out.kind = Content::Kind::string;
      out.s = parse_str();
      return out;
    case '[': {
      enter();
      eat();
      out.kind = Content::Kind::seq;
      bool first = true;
      while (next_element(first)) out.seq.push_back(read_content());
      leave();
      end_seq();
      return out;
    }
    case '{': {
      enter();
      eat();
      out.kind = Content::Kind::map;
      bool first = true;
      while (next_key(first)) {
        std::string key = parse_str();
        parse_colon();
        out.map.emplace_back(std::move(key), read_content());
      }
      leave();
      eat();
      return out;
    }
    default:
      if (*c == '-' || (*c >= '0' && *c <= '9')) {
        const Number n = parse_number();
        out.kind = n.kind;
        out.u = n.u;
        out.i = n.i;
        out.f = n.f;
        return out;
      }
      fail_peek("expected value");
  }
}

void Reader::read_record_impl(const RecordSpec& spec, void (*field)(void*, std::size_t), void* ctx) {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  const std::size_t n = spec.fields.size();
  if (*c == '[') {
    enter();
    eat();
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (next_element(first)) {
        field(ctx, i);
        continue;
      }
      // The array ended: defaults fill in, the first other field fails.
      for (std::size_t j = i; j < n; ++j) {
        if (spec.fields[j].presence != Presence::defaulted) {
          eat();
          fail_here("invalid length " + std::to_string(j) + ", expected " +
                    std::string(spec.array_expecting));
        }
      }
      break;
    }
    leave();
    end_seq();
    return;
  }
  if (*c == '{') {
    enter();
    eat();
    std::vector<bool> seen(n, false);
    bool first = true;
    while (next_key(first)) {
      const std::string key = parse_str();
      const auto idx = find_field(spec, key);
      if (idx && seen[*idx]) {
        peek_ws();
        fail_here("duplicate field `" + key + "`");
      }
      parse_colon();
      if (idx) {
        seen[*idx] = true;
        field(ctx, *idx);
      } else {
        skip_value();
      }
    }
    leave();
    eat();
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen[i] && spec.fields[i].presence == Presence::required) {
        fail_here("missing field `" + std::string(spec.fields[i].name) + "`");
      }
    }
    return;
  }
  invalid_type_at(spec.expecting);
}

void Reader::read_list_impl(std::string_view expecting, void (*element)(void*), void* ctx) {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '[') invalid_type_at(expecting);
  enter();
  eat();
  bool first = true;
  while (next_element(first)) element(ctx);
  leave();
  end_seq();
}

std::pair<std::int32_t, std::int32_t> Reader::read_i32_pair() {
  static constexpr std::string_view kExpect = "a tuple of size 2";
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '[') invalid_type_at(kExpect);
  enter();
  eat();
  bool first = true;
  std::int32_t v[2];
  for (std::size_t i = 0; i < 2; ++i) {
    if (!next_element(first)) {
      eat();
      fail_here("invalid length " + std::to_string(i) + ", expected " + std::string(kExpect));
    }
    v[i] = read_i32();
  }
  leave();
  end_seq();
  return {v[0], v[1]};
}

std::size_t Reader::read_identifier(const std::vector<std::string_view>& names) {
  const std::string s = read_string("variant identifier");
  const auto idx = find_name(names, s);
  if (!idx) fail_here(unknown_variant_text(s, names));
  return *idx;
}

std::size_t Reader::read_unit_enum(const std::vector<std::string_view>& names) {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c == '"') return read_identifier(names);
  if (*c != '{') fail_peek("expected value");
  enter();
  eat();
  const std::size_t idx = read_identifier(names);
  parse_colon();
  const auto v = peek_ws();
  if (!v) fail_peek("EOF while parsing a value");
  if (*v != 'n') invalid_type_at("unit");
  eat();
  parse_ident("ull");
  leave();
  const auto close = peek_ws();
  if (close == '}') {
    eat();
    return idx;
  }
  if (close) fail_here("expected value");
  fail_here("EOF while parsing an object");
}

void Reader::read_tagged_impl(std::string_view expecting, const std::vector<std::string_view>& tags,
                              void (*decode)(void*, std::size_t, Content&), void* ctx) {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  std::optional<std::size_t> tag;
  Content rest;
  if (*c == '{') {
    enter();
    eat();
    rest.kind = Content::Kind::map;
    bool first = true;
    while (next_key(first)) {
      std::string key = parse_str();
      if (key == "type") {
        if (tag) {
          peek_ws();
          fail_here("duplicate field `type`");
        }
        parse_colon();
        tag = read_identifier(tags);
      } else {
        parse_colon();
        rest.map.emplace_back(std::move(key), read_content());
      }
    }
    leave();
    eat();
    if (!tag) fail_here("missing field `type`");
  } else if (*c == '[') {
    enter();
    eat();
    rest.kind = Content::Kind::seq;
    bool first = true;
    if (!next_element(first)) {
      eat();
      fail_here("missing field `type`");
    }
    tag = read_identifier(tags);
    while (next_element(first)) rest.seq.push_back(read_content());
    leave();
    end_seq();
  } else if (*c == 'n' || *c == 't' || *c == 'f' || *c == '"' || *c == '-' || (*c >= '0' && *c <= '9')) {
    const Content found = read_content();
    fail_here("invalid type: " + describe(found) + ", expected " + std::string(expecting));
  } else {
    fail_peek("expected value");
  }
  try {
    decode(ctx, *tag, rest);
  } catch (ReadFailure& f) {
    if (f.line == 0) {
      const Pos p = position_of(text_, index_);
      f.line = p.line;
      f.column = p.column;
    }
    throw;
  }
}

// ---------------------------------------------------------------- parsed values

std::string content_string(const Content& c, std::string_view expecting) {
  if (c.kind != Content::Kind::string) throw_invalid_type(describe(c), expecting);
  return c.s;
}

namespace {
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
    if (c.i >= std::numeric_limits<std::int32_t>::min()) return static_cast<std::int32_t>(c.i);
    throw_invalid_value(describe(c), "i32");
  }
  throw_invalid_type(describe(c), "i32");
}

double content_f64(const Content& c) {
  switch (c.kind) {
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
  if (!t) throw_plain(t.error());
  return *t;
}

std::size_t content_unit_enum(const Content& c, const std::vector<std::string_view>& names) {
  if (c.kind == Content::Kind::string) {
    const auto idx = find_name(names, c.s);
    if (!idx) throw_unknown_variant(c.s, names);
    return *idx;
  }
  if (c.kind == Content::Kind::map) {
    if (c.map.size() != 1) throw_invalid_value("map", "map with a single key");
    const auto& [key, value] = c.map.front();
    const auto idx = find_name(names, key);
    if (!idx) throw_unknown_variant(key, names);
    if (value.kind != Content::Kind::null) throw_invalid_type(describe(value), "unit");
    return *idx;
  }
  throw_invalid_type(describe(c), "string or map");
}

void content_record_impl(const Content& c, const RecordSpec& spec,
                         void (*field)(void*, std::size_t, const Content&), void* ctx,
                         std::string_view too_long) {
  const std::size_t n = spec.fields.size();
  if (c.kind == Content::Kind::map) {
    std::vector<bool> seen(n, false);
    for (const auto& [key, value] : c.map) {
      const auto idx = find_field(spec, key);
      if (!idx) continue;
      if (seen[*idx]) throw_duplicate_field(key);
      seen[*idx] = true;
      field(ctx, *idx, value);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen[i] && spec.fields[i].presence == Presence::required) {
        throw_missing_field(spec.fields[i].name);
      }
    }
    return;
  }
  if (c.kind == Content::Kind::seq) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i < c.seq.size()) {
        field(ctx, i, c.seq[i]);
      } else if (spec.fields[i].presence != Presence::defaulted) {
        throw_invalid_length(i, spec.array_expecting);
      }
    }
    if (c.seq.size() > n) {
      if (!too_long.empty()) throw_invalid_length(c.seq.size(), too_long);
      throw_invalid_length(c.seq.size(), n == 1 ? std::string("1 element in sequence")
                                                : std::to_string(n) + " elements in sequence");
    }
    return;
  }
  throw_invalid_type(describe(c), spec.expecting);
}

std::size_t content_tagged(const Content& c, std::string_view expecting,
                           const std::vector<std::string_view>& tags, Content& rest) {
  auto identifier = [&](const Content& v) {
    const std::string s = content_string(v, "variant identifier");
    const auto idx = find_name(tags, s);
    if (!idx) throw_unknown_variant(s, tags);
    return *idx;
  };
  if (c.kind == Content::Kind::map) {
    std::optional<std::size_t> tag;
    rest = Content{};
    rest.kind = Content::Kind::map;
    for (const auto& [key, value] : c.map) {
      if (key == "type") {
        if (tag) throw_duplicate_field("type");
        tag = identifier(value);
      } else {
        rest.map.emplace_back(key, value);
      }
    }
    if (!tag) throw_missing_field("type");
    return *tag;
  }
  if (c.kind == Content::Kind::seq) {
    if (c.seq.empty()) throw_missing_field("type");
    const std::size_t tag = identifier(c.seq.front());
    rest = Content{};
    rest.kind = Content::Kind::seq;
    rest.seq.assign(c.seq.begin() + 1, c.seq.end());
    return tag;
  }
  throw_invalid_type(describe(c), expecting);
}

}  // namespace velistra::storage::json
