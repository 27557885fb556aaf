#pragma once
// The strict JSON reader of the records. It reads UTF-8 text value by value
// and fails with fixed texts such as "missing field `id` at line 1 column 2";
// reads from an already parsed value (command arguments) give the same texts
// without a place.
//
// Inside the storage library the read steps throw ReadFailure, which the public
// read functions turn into an Error; nothing is thrown out of the library.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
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

struct ReadFailure {
  std::string message;
  std::size_t line = 0;  // 0: no place (read from a parsed value)
  std::size_t column = 0;
  // The message, followed by " at line L column C" when there is a place.
  std::string text() const;
};

// "invalid type: {unexpected}, expected {expected}" and friends.
[[noreturn]] void throw_invalid_type(const std::string& unexpected, std::string_view expected);
[[noreturn]] void throw_invalid_value(const std::string& unexpected, std::string_view expected);
[[noreturn]] void throw_invalid_length(std::size_t count, std::string_view expected);
[[noreturn]] void throw_missing_field(std::string_view name);
[[noreturn]] void throw_duplicate_field(std::string_view name);
[[noreturn]] void throw_unknown_variant(std::string_view name,
                                        const std::vector<std::string_view>& names);
// How a found text is shown in those texts: in quotation marks, with the
// escapes of a debug view ("\n", "\0", "\u{1b}").
std::string debug_string(std::string_view s);
// "unknown variant `x`, expected `a` or `b`" / "one of `a`, `b`, `c`".
std::string unknown_variant_text(std::string_view name, const std::vector<std::string_view>& names);
// How a found value is named in those texts: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Content& value);

// Field kinds of a record: required, taking a default when missing (in both
// forms), or optional (absent when missing in the object form only).
enum class Presence { required, defaulted, optional };
struct FieldSpec {
  std::string_view name;
  Presence presence = Presence::required;
};

// Expectation texts of a record: "struct MacroData" and
// "struct MacroData with 9 elements".
struct RecordSpec {
  std::string_view expecting;
  std::string_view array_expecting;
  std::vector<FieldSpec> fields;
};

class Reader {
 public:
  explicit Reader(std::string_view text);

  std::size_t index() const { return index_; }
  // After a whole value: only spaces, tabs, CR and LF may follow.
  void end();

  // Primitive values; each fails as a wrong type with its expectation text.
  std::string read_string(std::string_view expecting = "a string");
  std::uint64_t read_u64();
  std::uint32_t read_u32();
  std::uint16_t read_u16();
  std::int32_t read_i32();
  double read_f64();
  bool read_bool();
  Timestamp read_timestamp();
  // Consumes a null and answers true, or answers false leaving the value.
  bool read_null();
  // Skips one well-formed value of any kind.
  void skip_value();
  Content read_content();

  // A record in object or array form. `field(i)` reads the value of field i at
  // the reader; unknown keys are skipped, a repeated field and the first
  // missing required field fail.
  template <class F>
  void read_record(const RecordSpec& spec, F&& field) {
    read_record_impl(spec, [](void* ctx, std::size_t i) { (*static_cast<F*>(ctx))(i); }, &field);
  }

  // A list: `element()` reads one element at the reader.
  template <class F>
  void read_list(F&& element, std::string_view expecting = "a sequence") {
    read_list_impl(expecting, [](void* ctx) { (*static_cast<F*>(ctx))(); }, &element);
  }

  // A pair of signed 32-bit integers written as a two-element array.
  std::pair<std::int32_t, std::int32_t> read_i32_pair();

  // A choice without data: "name", or {"name": null}. Answers the index.
  std::size_t read_unit_enum(const std::vector<std::string_view>& names);

  // A tagged union: answers the variant's index and its other fields, buffered.
  // `decode` then reads them; its failures take the place after the union.
  template <class F>
  void read_tagged(std::string_view expecting, const std::vector<std::string_view>& tags, F&& decode) {
    read_tagged_impl(expecting, tags,
                     [](void* ctx, std::size_t tag, Content& rest) { (*static_cast<F*>(ctx))(tag, rest); },
                     &decode);
  }

  [[noreturn]] void fail_here(std::string message) const;  // at the last consumed byte
  [[noreturn]] void fail_peek(std::string message) const;  // at the next byte

 private:
  std::optional<char> peek_ws();
  std::optional<char> peek() const;
  void eat() { ++index_; }
  std::optional<char> next();
  void enter();
  void leave() { ++depth_; }
  void parse_ident(std::string_view rest);
  std::string parse_str();
  void parse_escape(std::string& out);
  std::uint16_t decode_hex_escape();
  void ignore_str();
  void ignore_integer();
  void ignore_exponent();
  struct Number {
    Content::Kind kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };
  Number parse_number();  // at '-' or a digit
  void parse_colon();
  // serde-style step to the next element/key: answers the peeked byte or
  // nothing at the closing bracket.
  std::optional<char> next_element(bool& first);
  std::optional<char> next_key(bool& first);
  void end_seq();
  [[noreturn]] void invalid_type_at(std::string_view expecting);
  void read_record_impl(const RecordSpec& spec, void (*field)(void*, std::size_t), void* ctx);
  void read_list_impl(std::string_view expecting, void (*element)(void*), void* ctx);
  void read_tagged_impl(std::string_view expecting, const std::vector<std::string_view>& tags,
                        void (*decode)(void*, std::size_t, Content&), void* ctx);
  std::size_t read_identifier(const std::vector<std::string_view>& names);

  std::string_view text_;
  std::size_t index_ = 0;
  int depth_ = 128;
};

// Reads of a buffered or parsed value (no place in their failures).
std::string content_string(const Content& c, std::string_view expecting = "a string");
std::uint64_t content_u64(const Content& c);
std::uint32_t content_u32(const Content& c);
std::int32_t content_i32(const Content& c);
double content_f64(const Content& c);
bool content_bool(const Content& c);
Timestamp content_timestamp(const Content& c);
std::size_t content_unit_enum(const Content& c, const std::vector<std::string_view>& names);
// A record from a map (or a sequence: the values in field order). `too_long`
// names the expectation when a sequence holds more values than fields; empty
// means "<n> elements in sequence".
template <class F>
void content_record(const Content& c, const RecordSpec& spec, F&& field, std::string_view too_long = {});
void content_record_impl(const Content& c, const RecordSpec& spec,
                         void (*field)(void*, std::size_t, const Content&), void* ctx,
                         std::string_view too_long);
template <class F>
void content_record(const Content& c, const RecordSpec& spec, F&& field, std::string_view too_long) {
  content_record_impl(
      c, spec,
      [](void* ctx, std::size_t i, const Content& v) { (*static_cast<F*>(ctx))(i, v); }, &field,
      too_long);
}
// A tagged union from a parsed value: answers the tag and sets the remaining
// fields into `rest`.
std::size_t content_tagged(const Content& c, std::string_view expecting,
                           const std::vector<std::string_view>& tags, Content& rest);

// Runs a whole-text read: the value, then only whitespace. Failures become an
// Error whose message is the failure text with its place.
template <class T, class F>
Result<T> read_whole(std::string_view text, F&& read) {
  try {
    Reader r(text);
    T value = read(r);
    r.end();
    return value;
  } catch (const ReadFailure& f) {
    return fail(f.text());
  }
}

template <class T, class F>
Result<T> catch_read(F&& read) {
  try {
    return read();
  } catch (const ReadFailure& f) {
    return fail(f.text());
  }
}

}  // namespace velistra::storage::json
