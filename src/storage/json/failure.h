#pragma once
// How a strict read fails. Inside the storage library the read steps throw
// ReadFailure, which the public read functions turn into an Error; nothing is
// thrown out of the library.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velistra::storage::json {

struct ReadFailure {
  std::string message;
  std::size_t line = 0;  // 0: no place (read from a parsed value)
  std::size_t column = 0;
  // The record field, dotted from the outermost ("trigger.run_at"), whose
  // value failed; empty when the failure is no field's.
  std::string field = {};
  // The message, followed by " at line L column C" when there is a place.
  std::string text() const;
};

// "invalid type: {unexpected}, expected {expected}" and friends.
[[noreturn]] void throw_plain(std::string message);
[[noreturn]] void throw_invalid_type(const std::string& unexpected, std::string_view expected);
[[noreturn]] void throw_invalid_value(const std::string& unexpected, std::string_view expected);
[[noreturn]] void throw_invalid_length(std::size_t count, std::string_view expected);
[[noreturn]] void throw_missing_field(std::string_view name);
[[noreturn]] void throw_duplicate_field(std::string_view name);
[[noreturn]] void throw_unknown_variant(std::string_view name, const std::vector<std::string_view>& names);
// "unknown variant `x`, expected `a` or `b`" / "one of `a`, `b`, `c`".
std::string unknown_variant_text(std::string_view name, const std::vector<std::string_view>& names);

}  // namespace velistra::storage::json
