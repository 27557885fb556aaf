/*
 * Passes addresses to open_url with a small script in place of the desktop's opener. The script
 * records its arguments in a file, which shows whether it was started and what it received.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support.h"
#include "update/process.h"

namespace velistra::update {
namespace {

using namespace testing;

TEST(OpenUrl, OnlyHttpsReachesTheOpenerAsOneArgument) {
  TempDir dir;
  const fs::path opened = dir.path() / "opened";
  const fs::path opener = dir.path() / "opener";
  // The script writes the argument count and the arguments to a .tmp file and then renames it, so
  // the polling test cannot read a half-written record.
  write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + opened.string() + ".tmp'\nmv '" + opened.string() +
                         ".tmp' '" + opened.string() + "'\n");
  fs::permissions(opener, fs::perms(0755));

  for (const char* refused : {"http://example.com/", "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/",
                              "", "https", "https://exa mple.com/", "https://example.com/\n-x", "--help"}) {
    SCOPED_TRACE(refused);
    auto s = open_url(refused, opener);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, std::string("only https URLs can be opened: ") + refused);
  }
  EXPECT_FALSE(fs::exists(opened));

  const std::string pwned = (dir.path() / "pwned").string();
  // Run through a shell, either substitution would create the pwned file. The quote would also
  // upset a hand-quoted command line.
  const std::string url = "https://example.com/a?b=1&c=$(id>" + pwned + ");d'e`id>" + pwned + "`";
  auto opened_ok = open_url(url, opener);
  ASSERT_TRUE(opened_ok) << opened_ok.error().message;
  // The opener may still be running when open_url returns, so wait up to 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(opened), "1\n" + url + "\n");
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));

  auto missing = open_url("https://example.com/", "velistra-no-such-opener");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "velistra-no-such-opener was not found, so the link cannot be opened");
}

}  // namespace
}  // namespace velistra::update
