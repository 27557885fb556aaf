#pragma once
// The strict JSON scanner under the record reader: it reads UTF-8 text value
// by value and fails with fixed texts such as "expected `,` or `]` at line 1
// column 9".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/json/content.h"
#include "storage/json/failure.h"
#include "storage/schema/timestamp.h"

namespace velistra::storage::json {

class Scanner {
 public:
  explicit Scanner(std::string_view text);
  // Reading from byte `start` of `text` (places still count from its start).
  Scanner(std::string_view text, std::size_t start) : text_(text), index_(start) {}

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

  [[noreturn]] void fail_here(std::string message) const;  // at the last consumed byte
  [[noreturn]] void fail_peek(std::string message) const;  // at the next byte

 protected:
  std::optional<char> peek_ws();
  std::optional<char> peek() const;
  void eat() { ++index_; }
  std::optional<char> next();
  void enter();
  void leave() { ++depth_; }
  void parse_ident(std::string_view rest);
  // After the opening quotation mark.
  std::string parse_str();
  void parse_colon();
  // serde-style step to the next element/key: answers the peeked byte or
  // nothing at the closing bracket.
  std::optional<char> next_element(bool& first);
  std::optional<char> next_key(bool& first);
  void end_seq();
  [[noreturn]] void invalid_type_at(std::string_view expecting);
  // Gives a failure without a place the place of the last consumed byte.
  void place(ReadFailure& f) const;

 private:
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
  // The number at the next value, or the failure a reader of `expecting` gives.
  Number number_for(std::string_view expecting);

  std::string_view text_;
  std::size_t index_ = 0;
  int depth_ = 128;
};

}  // namespace velistra::storage::json
