/*
 * Pins down how parse_semver and compare treat version texts. One test parses a table of offered
 * texts and sets them against 0.9.9; the other walks an ascending list and compares neighbours
 * both ways.
 */
#include <gtest/gtest.h>

#include "update/semver.h"

namespace velistra::update {
namespace {

// Against the running 0.9.9: 1 newer, 0 not newer, -1 not a version.
TEST(SemVer, WhatCountsAsNewerThanTheRunningVersion) {
  const struct {
    const char* offered;
    int newer;
  } cases[] = {
      {"0.9.10", 1},    {"0.10.0", 1},        {"1.0.0-rc.1", 1},
      {"1.0.0", 1},     {"v1.0.0", 1},        {"0.9.99999999999999999999", 1},
      {"0.9.9", 0},     {"0.9.9+build.7", 0}, {"0.9.9-rc.1", 0},
      {"0.9.8", 0},     {"garbage", -1},      {"1.0", -1},
      {"", -1},         {"01.0.0", -1},       {"1.0.0-", -1},
      {"1.0.0-01", -1}, {"1.0.0+", -1},       {" 1.0.0", -1},
      {"1..0", -1},     {"1.0.0-a_b", -1},
  };
  const auto current = parse_semver("0.9.9");
  ASSERT_TRUE(current);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered);
    auto v = parse_semver(c.offered);
    if (c.newer < 0) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message, "\"" + std::string(c.offered) + "\" is not a semantic version");
      continue;
    }
    ASSERT_TRUE(v) << v.error().message;
    // Case 0 means not greater, so an equal version such as 0.9.9+build.7 and an older one such as
    // 0.9.8 both pass here.
    EXPECT_EQ(compare(*v, *current) > 0, c.newer == 1);
  }
}

TEST(SemVer, PreReleasesOrderAsTheStandardLists) {
  const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
  // Eight texts give seven pairs. beta.2 below beta.11 holds only when numeric parts compare as
  // numbers; as text, 11 would sort before 2.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(ascending[i]);
    auto lower = parse_semver(ascending[i]), higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher);
    EXPECT_TRUE(compare(*lower, *higher) < 0);
    EXPECT_TRUE(compare(*higher, *lower) > 0);
  }
  // Build metadata has no part in precedence, so these two are equal.
  EXPECT_TRUE(compare(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")) == 0);
}

}  // namespace
}  // namespace velistra::update
