#pragma once
// Semantic versions (major.minor.patch, an optional pre-release after "-" and
// build metadata after "+") and their precedence. A leading "v" is allowed.
#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velistra::update {

struct SemVer {
  // Numeric parts are kept as their digits, so any length compares right.
  std::string major, minor, patch;
  std::vector<std::string> prerelease;  // empty: a release
};

Result<SemVer> parse_semver(std::string_view text);

// Precedence: build metadata is ignored; a pre-release comes before its release.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace velistra::update
