#pragma once
// The argument rules every tool's reader (generated from mcp/tools.json)
// applies: a required text is there or its name is the error; optional
// arguments never fail, they fall back to their defaults.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace velistra::mcp {

// The string under `key`; nothing when it is missing or no string.
std::optional<std::string> text_argument(const nlohmann::json& arguments, const char* key);
// "<key> required".
std::unexpected<Error> required_argument(const char* key);
// A number clamped into [low, high] (NaN: low); `fallback` when it is no number.
double number_argument(const nlohmann::json& arguments, const char* key, double fallback, double low, double high);
// A non-negative integer, at most `high`; `fallback` when it is none.
std::uint64_t count_argument(const nlohmann::json& arguments, const char* key, std::uint64_t fallback,
                             std::uint64_t high);
// The low 32 bits of a non-negative integer; `fallback` when it is none.
std::uint32_t low_32_argument(const nlohmann::json& arguments, const char* key, std::uint32_t fallback);

}  // namespace velistra::mcp
