/*
 * Walks a view of JSON text with one forward-moving index and yields typed values, a Content tree,
 * or nothing when a value is skipped. A typed reader skips whitespace, looks at the next byte,
 * then either hands over to the string or number parser or raises a wrong-type failure. Containers
 * are stepped through: the caller eats the opening bracket, asks next_element or next_key before
 * each item, and consumes the closing bracket itself, as read_content does. Failures are thrown as
 * ReadFailure with a place computed from the index, so how far the index moves before a failure
 * decides the reported column.
 */
#include "storage/json/scanner.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/utf8.h"

namespace velistra::storage::json {

namespace {

// v is written only when the answer is true; 'b' gives 'b' - 'a' + 10 = 11.
bool is_hex(char c, int& v) {
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  else
    return false;
  return true;
}

}  // namespace

// Only a view is kept, so the characters must outlive the scanner.
Scanner::Scanner(std::string_view text) : text_(text) {}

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

void Scanner::fail_here(std::string message) const {
  const Pos p = position_of(text_, index_);
  throw ReadFailure{std::move(message), p.line, p.column};
}

void Scanner::fail_peek(std::string message) const {
  // One past the index turns "last consumed" into "next byte". At the end of the text there is no
  // next byte, so the clamp reports the last one instead.
  const Pos p = position_of(text_, std::min(index_ + 1, text_.size()));
  throw ReadFailure{std::move(message), p.line, p.column};
}

std::optional<char> Scanner::peek() const {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_];
}

std::optional<char> Scanner::next() {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_++];
}

std::optional<char> Scanner::peek_ws() {
  while (index_ < text_.size()) {
    const char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
  return std::nullopt;
}

void Scanner::enter() {
  // The budget starts at 128 and fails on reaching 0, so 127 nested containers pass and the 128th
  // fails. Callers enter before eating the bracket, which puts the failure on that bracket.
  if (--depth_ == 0) fail_peek("recursion limit exceeded");
}

void Scanner::end() {
  if (peek_ws()) fail_peek("trailing characters");
}

// Called after the first letter has been eaten. A wrong byte is consumed before it is compared, so
// the failure points at it: "nuxl" fails at the 'x'. What follows the word is left to the caller's
// next step.
void Scanner::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    const auto c = next();
    if (!c) fail_here("EOF while parsing a value");
    if (*c != expected) fail_here("expected ident");
  }
}

std::uint16_t Scanner::decode_hex_escape() {
  if (index_ + 4 > text_.size()) {
    // With fewer than four bytes left the index jumps to the end, so the failure is reported at
    // the end of the text and not at the escape.
    index_ = text_.size();
    fail_here("EOF while parsing a string");
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int v;
    const bool ok = is_hex(text_[index_], v);
    ++index_;
    if (!ok) fail_here("invalid escape");
    // Each digit shifts the earlier ones up by four bits: "00e9" builds 0, 0, 0xE, 0xE9. Four
    // digits fill exactly 16 bits, so the narrowing cast loses nothing.
    n = static_cast<std::uint16_t>((n << 4) + v);
  }
  return n;
}

void Scanner::parse_escape(std::string& out) {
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
    // The unexpected byte is consumed first so that fail_here points at it; the check for 'u'
    // below does the same.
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

// Starts after the opening quotation mark and returns with the closing one consumed. Plain ASCII
// is copied in whole runs, and the inner loop stops only at bytes that need a decision: a quote, a
// backslash, a control character or the start of a non-ASCII sequence.
std::string Scanner::parse_str() {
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
      // Stepping over the byte puts the failure on it. A raw line feed is therefore reported as
      // column 0 of the following line.
      ++index_;
      fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    } else {
      char32_t cp;
      const std::size_t n = decode_utf8(text_, index_, cp);
      if (n == 0) {
        ++index_;
        fail_here("invalid unicode code point");
      }
      // Decoding serves only to validate the sequence and learn its length; the original bytes are
      // copied unchanged.
      out.append(text_.substr(index_, n));
      index_ += n;
    }
  }
}

void Scanner::ignore_str() {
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
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': break;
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

// Chooses the kind from the spelling and the size: a fraction or exponent gives f64, a plain
// non-negative integer u64, a negative one i64. An i64 result is therefore below zero, and the
// range checks in the integer readers depend on that.
Scanner::Number Scanner::parse_number() {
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
    // A leading zero must stand alone before the point or exponent, so "01" fails at the '1'.
    if (is_digit(peek())) fail_peek("invalid number");
  } else if (*first >= '1' && *first <= '9') {
    sig = static_cast<std::uint64_t>(*first - '0');
    while (is_digit(peek())) {
      const auto d = static_cast<std::uint64_t>(*peek() - '0');
      // Tests sig * 10 + d <= max without overflowing. With sig = 1844674407370955161 a next digit
      // 5 still fits, giving exactly 2^64 - 1, while 6 makes the limit 1844674407370955160 and
      // switches to a float. The remaining digits are eaten because the value is later converted
      // from the whole lexeme.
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
      // Both calls use the next-byte place; they differ only in telling a wrong byte ("1.x") from
      // a text that ends after the point ("1.").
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
      // Zero has no negative integer form, so "-0" becomes the double -0.0 to keep its sign. The
      // magnitude limit is 2^63, one more than the largest int64, because -2^63 is still
      // representable.
      n.u = sig;
    } else if (sig == 0 || sig > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      n.kind = Content::Kind::f64;  // "-0" and values below the 64-bit range
      n.f = -static_cast<double>(sig);
    } else {
      n.kind = Content::Kind::i64;
      // Subtracting in unsigned arithmetic avoids negating a value that int64 cannot hold: a
      // magnitude of 2^63 wraps to itself and converts to the minimum int64.
      n.i = static_cast<std::int64_t>(0 - sig);
    }
    return n;
  }
  // strtod needs a terminated string, which a view into the middle of the text is not. The copy
  // starts at the sign, so the sign needs no separate handling.
  const std::string lexeme(text_.substr(start, index_ - start));
  const double f = std::strtod(lexeme.c_str(), nullptr);
  // A value too large for a double, such as 1e400, is an error, while one too small is accepted as
  // the tiny or zero result strtod gives.
  if (std::isinf(f)) fail_here("number out of range");
  n.kind = Content::Kind::f64;
  n.f = f;
  return n;
}

// Reads the offending scalar to quote it in the message, so a malformed one fails with its own
// syntax error first. Scalars put the failure on their last byte; brackets are not consumed, so
// there it falls on the byte before the bracket.
void Scanner::invalid_type_at(std::string_view expecting) {
  const char c = peek().value_or('\0');
  std::string found;
  switch (c) {
    case 'n':
      eat();
      parse_ident("ull");
      found = "null";
      break;
    case 't':
      eat();
      parse_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      parse_ident("alse");
      found = "boolean `false`";
      break;
    case '"':
      eat();
      found = "string " + debug_string(parse_str());
      break;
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

std::string Scanner::read_string(std::string_view expecting) {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '"') invalid_type_at(expecting);
  eat();
  return parse_str();
}

namespace {
template <class T>
T checked_unsigned(Scanner& r, const char* name, Content::Kind kind, std::uint64_t u, std::int64_t i, double f) {
  // A u64 kind can only be too large, and an i64 kind is negative, so both are values out of
  // range. A float is a wrong type even when integral: for u16, 70000 and -1 are invalid values,
  // but 1.0 and -0 are invalid types.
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

Scanner::Number Scanner::number_for(std::string_view expecting) {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '-' && (*c < '0' || *c > '9')) invalid_type_at(expecting);
  return parse_number();
}

std::uint64_t Scanner::read_u64() {
  const Number n = number_for("u64");
  return checked_unsigned<std::uint64_t>(*this, "u64", n.kind, n.u, n.i, n.f);
}

std::uint32_t Scanner::read_u32() {
  const Number n = number_for("u32");
  return checked_unsigned<std::uint32_t>(*this, "u32", n.kind, n.u, n.i, n.f);
}

std::uint16_t Scanner::read_u16() {
  const Number n = number_for("u16");
  return checked_unsigned<std::uint16_t>(*this, "u16", n.kind, n.u, n.i, n.f);
}

std::int32_t Scanner::read_i32() {
  const Number n = number_for("i32");
  const std::string found = describe_number(n.kind, n.u, n.i, n.f);
  if (n.kind == Content::Kind::u64) {
    if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return static_cast<std::int32_t>(n.u);
    }
    fail_here("invalid value: " + found + ", expected i32");
  }
  if (n.kind == Content::Kind::i64) {
    // Only the lower bound needs a check, since an i64 kind is below zero.
    if (n.i >= std::numeric_limits<std::int32_t>::min()) return static_cast<std::int32_t>(n.i);
    fail_here("invalid value: " + found + ", expected i32");
  }
  fail_here("invalid type: " + found + ", expected i32");
}

double Scanner::read_f64() {
  const Number n = number_for("f64");
  switch (n.kind) {
    // Integers are accepted as doubles; magnitudes above 2^53 may be rounded.
    case Content::Kind::u64: return static_cast<double>(n.u);
    case Content::Kind::i64: return static_cast<double>(n.i);
    default: return n.f;
  }
}

bool Scanner::read_bool() {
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

Timestamp Scanner::read_timestamp() {
  const std::string s = read_string("an RFC 3339 formatted date and time string");
  auto t = parse_rfc3339(s);
  // The string is already consumed, so a bad date is reported at its closing quotation mark.
  if (!t) fail_here(t.error());
  return *t;
}

bool Scanner::read_null() {
  // Leading whitespace is consumed even when the answer is false, and the end of the text also
  // answers false. Once an 'n' is seen there is no way back: "nul" throws.
  if (peek_ws() != 'n') return false;
  eat();
  parse_ident("ull");
  return true;
}

void Scanner::parse_colon() {
  const auto c = peek_ws();
  if (c == ':') {
    eat();
    return;
  }
  if (c) fail_peek("expected `:`");
  fail_peek("EOF while parsing an object");
}

// The caller starts with first = true and passes the same flag each time. The closing bracket is
// left unread for end_seq. A comma before the first element is returned as if it began a value, so
// in "[,1]" the value reader rejects it.
std::optional<char> Scanner::next_element(bool& first) {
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

// Works like next_element, but also eats the key's opening quotation mark, so parse_str must come
// next. The closing brace stays unread and the caller has to eat it.
std::optional<char> Scanner::next_key(bool& first) {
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

// Also serves a caller that stops before next_element has reported the end: a further element then
// fails as trailing characters, and a comma directly before the bracket as a trailing comma.
void Scanner::end_seq() {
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

// Keeps open brackets in a string instead of recursing, so nesting costs heap, not call stack, and
// the depth budget is not used. In [{"a":1},2] the '[' is pushed when '{' opens, '}' pops it back,
// the comma leads on to 2, and the last ']' finds the stack empty and returns.
void Scanner::skip_value() {
  std::string stack;  // enclosing brackets
  std::optional<char> enclosing;
  for (;;) {
    const auto peeked = peek_ws();
    if (!peeked) fail_peek("EOF while parsing a value");
    std::optional<char> frame;
    switch (*peeked) {
      case 'n':
        eat();
        parse_ident("ull");
        break;
      case 't':
        eat();
        parse_ident("rue");
        break;
      case 'f':
        eat();
        parse_ident("alse");
        break;
      case '"':
        eat();
        ignore_str();
        break;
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
      // Right after an opening bracket a comma is not allowed, but the container may close at
      // once. After a value a comma or the closing bracket is required.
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
        // The container just closed was itself a value of its parent, so the loop now looks for
        // the parent's comma or closing bracket, closing several levels in a row if need be.
        accept_comma = true;
        continue;
      }
      if (c) {
        if (accept_comma) fail_peek(f == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        break;
      }
      fail_peek(f == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
    }
    // In an object the key and colon are consumed here, so the outer loop always starts at a
    // value.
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

// Starts after any minus sign and checks the grammar only. No value is computed, so 1e400 can be
// skipped although parse_number rejects it.
void Scanner::ignore_integer() {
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

void Scanner::ignore_exponent() {
  eat();
  if (peek() == '+' || peek() == '-') eat();
  const char c = next().value_or('\0');
  if (c < '0' || c > '9') fail_here("invalid number");
  while (peek() && *peek() >= '0' && *peek() <= '9') eat();
}

// Recurses once per nested container, and enter() bounds that depth. A null is returned as a
// default-constructed Content, and false likewise leaves b at its default.
Content Scanner::read_content() {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  Content out;
  switch (*c) {
    case 'n':
      eat();
      parse_ident("ull");
      return out;
    case 't':
      eat();
      parse_ident("rue");
      out.kind = Content::Kind::boolean;
      out.b = true;
      return out;
    case 'f':
      eat();
      parse_ident("alse");
      out.kind = Content::Kind::boolean;
      return out;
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
        // Entries are appended in text order with no lookup, so duplicate keys are kept.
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

void Scanner::place(ReadFailure& f) const {
  if (f.line != 0) return;
  const Pos p = position_of(text_, index_);
  f.line = p.line;
  f.column = p.column;
}

}  // namespace velistra::storage::json
