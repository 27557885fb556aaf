/*
 * Builds the fixed failure texts and throws them as ReadFailure. The throw_* helpers all end in
 * throw_plain(), which sets no place and no field; code further out may add both while the failure
 * passes through it, and text() then joins message and place.
 */
#include "storage/json/failure.h"

#include <utility>

namespace velistra::storage::json {

// The field isn't part of the text; it is found only in the member.
std::string ReadFailure::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void throw_plain(std::string message) { throw ReadFailure{std::move(message), 0, 0}; }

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
  // With no names the text ends here, as in "unknown variant `x`, there are no variants"; names[0]
  // below needs at least one.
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
// The count isn't always the number of values found: for a short sequence content_record_impl()
// passes the index of the field left without a value, for a long one the full size.
void throw_invalid_length(std::size_t count, std::string_view expected) {
  throw_plain("invalid length " + std::to_string(count) + ", expected " + std::string(expected));
}
void throw_missing_field(std::string_view name) { throw_plain("missing field `" + std::string(name) + "`"); }
void throw_duplicate_field(std::string_view name) { throw_plain("duplicate field `" + std::string(name) + "`"); }
void throw_unknown_variant(std::string_view name, const std::vector<std::string_view>& names) {
  throw_plain(unknown_variant_text(name, names));
}

}  // namespace velistra::storage::json
