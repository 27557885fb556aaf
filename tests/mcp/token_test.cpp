/*
 * Checks how the MCP token is created, stored and compared, how requests are limited per second,
 * and how script text is trimmed and upper-cased. The token cases work in a fresh folder, which
 * spit fills and slurp reads back as raw bytes. init_mcp_token keeps nothing between calls, so
 * each case can start from its own file, while mcp_token holds one token for the whole process and
 * depends on which call comes first. The limiter reads a local variable as its clock, so these
 * cases pass no real time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>

#ifdef _WIN32
#include <windows.h>
#else
#include <unicode/locid.h>
#endif

#include "mcp/rate_limit.h"
#include "script/parser/lexer.h"
#include "mcp/token.h"
#include "storage/data_folder.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace velistra::mcp;

namespace {

// The folder and its content go when the scope ends, also after a failed ASSERT, which returns
// from the test body.
class TempDir {
 public:
  TempDir() : path_(velistra::test_support::make_temp_dir("velistra-mcp-")) {}
  ~TempDir() {
    // With an error_code a failed removal is ignored; an exception leaving the destructor would
    // end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

TEST(McpToken, MissingFileIsCreatedOwnerOnlyWithFolder) {
  TempDir dir;
  auto path = dir.path() / "a" / "velistra" / "mcp-token.txt";
  std::string token = init_mcp_token(path);
  // regex_match must cover the whole text, so a stray line break fails too. The 4 and the [89ab]
  // are the version and variant digits of a random UUID; 32 digits and 4 hyphens make the 36
  // characters other cases count.
  EXPECT_TRUE(
      std::regex_match(token, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << token;
  EXPECT_EQ(slurp(path), token);  // no line break
  ASSERT_TRUE(fs::is_regular_file(path));
  VELISTRA_EXPECT_MODE(path, 0600);
}

TEST(McpToken, FileContentIsTrimmedAndLeftUntouchedButNarrowedToItsOwner) {
  TempDir dir;
  auto path = dir.path() / "mcp-token.txt";
  // U+3000 is the ideographic space, so trimming has to know more than ASCII blanks.
  spit(path, " \t my-token\u3000\r\n");
  fs::permissions(path, fs::perms(0644));
  EXPECT_EQ(init_mcp_token(path), "my-token");
  EXPECT_EQ(slurp(path), " \t my-token\u3000\r\n");
  ASSERT_TRUE(fs::is_regular_file(path));
  VELISTRA_EXPECT_MODE(path, 0600);
}

// A replaced file is never written in place: a reader holding the old file
// (here a second link to it) keeps the old bytes, the new file is a new one,
// and no temporary file is left beside it.
TEST(McpToken, ReplacementIsAtomicAndLeavesNothingBehind) {
  TempDir dir;
  auto path = dir.path() / "mcp-token.txt";
  spit(path, "  \n");
  fs::permissions(path, fs::perms(0644));
  fs::create_hard_link(path, dir.path() / "old");
  std::string token = init_mcp_token(path);
  EXPECT_EQ(slurp(path), token);
  EXPECT_EQ(slurp(dir.path() / "old"), "  \n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"mcp-token.txt", "old"}));
}

TEST(McpToken, BlankOrInvalidFileIsReplaced) {
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the third content is replaced for its
  // encoding although it isn't blank.
  for (std::string content : {std::string(""), std::string(" \n\t "), std::string("ab\xff\xfe")}) {
    TempDir dir;
    auto path = dir.path() / "mcp-token.txt";
    spit(path, content);
    fs::permissions(path, fs::perms(0644));
    std::string token = init_mcp_token(path);
    EXPECT_EQ(token.size(), 36u);
    EXPECT_EQ(slurp(path), token);
    ASSERT_TRUE(fs::is_regular_file(path));
    VELISTRA_EXPECT_MODE(path, 0600);
  }
}

TEST(McpToken, NoFolderStillGivesAToken) {
  EXPECT_EQ(init_mcp_token(std::nullopt).size(), 36u);
  EXPECT_NE(init_mcp_token(std::nullopt), init_mcp_token(std::nullopt));
}

TEST(McpToken, ProcessTokenIsMadeOnceAndWritten) {
  TempDir dir;
  const velistra::storage::DataFolder data(dir.path() / "velistra");
  // This has to be the first mcp_token call in the process: an earlier one would have fixed the
  // token, and the file read below would not be there.
  const std::string& first = mcp_token(data.mcp_token_path());
  // Later calls give the same token, whatever file they name.
  EXPECT_EQ(&first, &mcp_token(std::nullopt));
  EXPECT_EQ(mcp_token(dir.path() / "other.txt"), first);
  EXPECT_FALSE(fs::exists(dir.path() / "other.txt"));
  EXPECT_EQ(slurp(dir.path() / "velistra" / "mcp-token.txt"), first);
  EXPECT_TRUE(check_mcp_token(first));
  EXPECT_FALSE(check_mcp_token(""));
}

TEST(McpToken, ComparisonIsExact) {
  const std::string t = "0a1b2c3d-aaaa-4bbb-8ccc-0123456789ab";
  EXPECT_TRUE(tokens_match(t, t));
  EXPECT_FALSE(tokens_match(t, t + "x"));
  EXPECT_FALSE(tokens_match(t, t.substr(0, 35)));
  EXPECT_FALSE(tokens_match(t, "0A1B2C3D-AAAA-4BBB-8CCC-0123456789AB"));
  EXPECT_FALSE(tokens_match(t, ""));
  EXPECT_FALSE(tokens_match(t, std::string(t.size(), '\0')));
}

TEST(McpRateLimit, HundredPerWindowThenNewWindowAfterOneSecond) {
  using namespace std::chrono;
  steady_clock::time_point now{};
  RateLimiter limiter([&] { return now; });
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(limiter.check()) << i;
  EXPECT_FALSE(limiter.check());
  // Refusals neither count nor prolong the window.
  for (int i = 0; i < 1000; ++i) {
    // 1000 steps of 999 µs add up to 999 ms, so the last refusal still falls inside the window
    // opened at 0.
    now += microseconds(999);
    limiter.check();
  }
  now = steady_clock::time_point{} + milliseconds(999);
  EXPECT_FALSE(limiter.check());
  now = steady_clock::time_point{} + seconds(1);
  EXPECT_TRUE(limiter.check());  // opens the new window as its first request
  for (int i = 0; i < 99; ++i) EXPECT_TRUE(limiter.check());
  EXPECT_FALSE(limiter.check());
}

TEST(McpRateLimit, ClockGoingBackCountsAsNoTime) {
  using namespace std::chrono;
  steady_clock::time_point now = steady_clock::time_point{} + seconds(10);
  RateLimiter limiter([&] { return now; });
  for (int i = 0; i < 100; ++i) limiter.check();
  // The clock now stands 5 s before the window opened. Were that distance taken as time passed, a
  // new window would open and the call succeed.
  now -= seconds(5);
  EXPECT_FALSE(limiter.check());
}

TEST(TokenText, UpperCaseAndTrim) {
  EXPECT_EQ(velistra::script::trim("\xe3\x80\x80 a b\n"), "a b");
  EXPECT_EQ(velistra::script::upper_case("macro"), "MACRO");
  // The sharp s becomes two letters. The literal is split because "\x9fe" would take the e as
  // another hex digit.
  EXPECT_EQ(velistra::script::upper_case("stra\xc3\x9f"
                                         "e"),
            "STRASSE");
  // A user whose locale is Turkish still reads SCRIPT in the execution log.
#ifdef _WIN32
  const LCID before = ::GetThreadLocale();
  ::SetThreadLocale(MAKELCID(MAKELANGID(LANG_TURKISH, SUBLANG_TURKISH_TURKEY), SORT_DEFAULT));
  EXPECT_EQ(velistra::script::upper_case("script"), "SCRIPT");
  ::SetThreadLocale(before);
#else
  // Turkish rules turn i into a dotted capital İ, which would spoil the word. The default locale
  // is shared by the process, so it is put back for later tests.
  const icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  EXPECT_EQ(velistra::script::upper_case("script"), "SCRIPT");
  icu::Locale::setDefault(before, status);
#endif
}
