/*
 * Reads single values out of a tool call's JSON arguments. A shared lookup answers null for a
 * missing key or for arguments that are no object; the readers then check the JSON type before
 * they give the value, nothing or the caller's fallback.
 */
#include "mcp/arguments.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace velistra::mcp {

namespace {

using nlohmann::json;

const json* argument(const json& arguments, const char* key) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> non_negative_integer(const json& arguments, const char* key) {
  const json* v = argument(arguments, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Integers above the signed 64-bit maximum fit only the unsigned form, so it is tried first;
  // read as signed, 18446744073709551615 would become -1 and be rejected.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const std::int64_t n = v->get<std::int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

}  // namespace

std::optional<std::string> text_argument(const json& arguments, const char* key) {
  const json* v = argument(arguments, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::unexpected<Error> required_argument(const char* key) { return fail(fmt::format("{} required", key)); }

double number_argument(const json& arguments, const char* key, double fallback, double low, double high) {
  const json* v = argument(arguments, key);
  if (!v || !v->is_number()) return fallback;
  const double n = v->get<double>();
  if (std::isnan(n)) return low;
  return std::min(high, std::max(low, n));
}

std::uint64_t count_argument(const json& arguments, const char* key, std::uint64_t fallback, std::uint64_t high) {
  auto n = non_negative_integer(arguments, key);
  return n ? std::min(*n, high) : fallback;
}

std::uint32_t low_32_argument(const json& arguments, const char* key, std::uint32_t fallback) {
  auto n = non_negative_integer(arguments, key);
  // Larger values wrap instead of being clamped: 4294967297 gives 1.
  return n ? static_cast<std::uint32_t>(*n & 0xFFFFFFFFu) : fallback;
}

}  // namespace velistra::mcp
