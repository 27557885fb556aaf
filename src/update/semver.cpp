/*
 * Parses semantic versions and orders them by precedence. The parser strips the text from the
 * right, build metadata first and then the pre-release, until the three core numbers remain.
 * Numbers stay strings of digits throughout; since the parser refuses leading zeros, the
 * comparison can go by length and then by text without converting or overflowing.
 */
#include "update/semver.h"

#include <algorithm>

#include <fmt/format.h>

namespace velistra::update {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

// "0" and "10" pass; "01" and the empty text do not.
bool numeric_part(std::string_view s) { return all_digits(s) && (s.size() == 1 || s[0] != '0'); }

// Empty parts are kept, so "1..2" gives "1", "" and "2", and the callers' checks can refuse the
// empty one. The parts are views into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Holds only for digits without leading zeros: the longer number is then the larger, so "10" beats
// "9", and equal lengths compare as text.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Numeric identifiers compare as numbers and come before alphanumeric ones,
// which compare in ASCII order.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) return compare_numbers(a, b);
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  auto invalid = [&] { return fail(fmt::format("\"{}\" is not a semantic version", text)); };
  std::string_view s = text;
  if (!s.empty() && s[0] == 'v') s.remove_prefix(1);
  // Build metadata goes first because it may contain a dash: "1.0.0+a-b" is a release, not a
  // pre-release. Its identifiers are checked but not kept.
  if (const auto plus = s.find('+'); plus != std::string_view::npos) {
    for (auto id : split(s.substr(plus + 1), '.'))
      if (!identifier_chars(id)) return invalid();
    s = s.substr(0, plus);
  }
  SemVer v;
  // The first dash starts the pre-release and later ones belong to it: "1.0.0-x-y" has the single
  // identifier "x-y".
  if (const auto dash = s.find('-'); dash != std::string_view::npos) {
    for (auto id : split(s.substr(dash + 1), '.')) {
      // Leading zeros are refused only in purely numeric identifiers: "01" fails, "0a" passes.
      if (!identifier_chars(id) || (all_digits(id) && !numeric_part(id))) return invalid();
      v.prerelease.emplace_back(id);
    }
    s = s.substr(0, dash);
  }
  const auto core = split(s, '.');
  if (core.size() != 3 || !std::all_of(core.begin(), core.end(), numeric_part)) return invalid();
  v.major = core[0];
  v.minor = core[1];
  v.patch = core[2];
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  // The first differing number decides: 1.10.0 against 1.9.0 is settled at minor, where "10" is
  // longer than "9".
  for (auto [x, y] : {std::pair{&a.major, &b.major}, {&a.minor, &b.minor}, {&a.patch, &b.patch}})
    if (auto c = compare_numbers(*x, *y); c != 0) return c;
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  // With all shared identifiers equal, the longer list wins: 1.0.0-rc comes before 1.0.0-rc.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace velistra::update
