// The OS layer on the platform it is built for: replacing files that exist
// (and that a reader holds open), UTF-8 names, walks that enter no link,
// owner-only files and folders, the system's error texts, the random source.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/os/file.h"
#include "core/os/path.h"
#include "core/os/process.h"
#include "core/os/random.h"
#include "support/owner_only.h"

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <shellapi.h>

#include "core/os/win32.h"
#else
#include <sys/stat.h>
#endif

namespace velistra::os {
namespace {

namespace fs = std::filesystem;

class OsFiles : public ::testing::Test {
 protected:
  // Each test works in its own new folder under the system's temp directory; the random name keeps
  // runs side by side from sharing files.
  void SetUp() override {
    unsigned char b[8];
    random_bytes(b, sizeof b);
    std::string name = "velistra-os-";
    // The low four bits of each byte pick one hex digit, so eight bytes give eight digits: 0x3A
    // adds "a".
    for (const unsigned char c : b) name += "0123456789abcdef"[c & 15];
    dir_ = fs::temp_directory_path() / name;
    fs::create_directories(dir_);
  }
  // This overload reports failure through ec instead of throwing, and ec is ignored, so a folder
  // that cannot be removed does not fail the test.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// The read limit is 1048576 bytes, which the size message below shows as 1MB.
constexpr std::uint64_t kCap = 1 << 20;

// Gives the content, or the error's message between angle brackets, so that one comparison can
// check either outcome and a failed read shows its reason.
std::string read_all(const fs::path& p) {
  auto text = read_file(p, kCap);
  return text ? *text : "<" + text.error().message + ">";
}

TEST_F(OsFiles, ReplaceTakesTheTargetsPlaceWhetherItExistsOrNot) {
  const auto target = dir_ / "index.json";
  // The first pass finds no target; the second and third each replace the one left by the pass
  // before.
  for (const std::string text : {"first", "second", "third"}) {
    const auto tmp = dir_ / "index.json.tmp";
    ASSERT_TRUE(write_file(tmp, text, Access::owner_only, true));
    const auto replaced = replace_file(tmp, target);
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(read_all(target), text);
    // The replacement is a move: the temporary name must be gone, which also leaves it free for
    // the next pass.
    EXPECT_FALSE(*os::exists(tmp));
  }
}

TEST_F(OsFiles, ReplaceSucceedsWhileAReaderHoldsTheTarget) {
  const auto target = dir_ / "settings.json";
  ASSERT_TRUE(write_file(target, "old", Access::owner_only, false));
#ifdef _WIN32
  // How read_file opens: every sharing mode, so that a save is never blocked.
  HANDLE reader = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
#else
  std::ifstream reader(target, std::ios::binary);
  ASSERT_TRUE(reader.good());
#endif
  // The first pass replaces the very file the reader opened, the second replaces its successor,
  // all while the reader stays open.
  for (const std::string text : {"new", "newer"}) {
    const auto tmp = dir_ / "settings.json.tmp";
    ASSERT_TRUE(write_file(tmp, text, Access::owner_only, true));
    const auto replaced = replace_file(tmp, target);
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(read_all(target), text);
  }
#ifdef _WIN32
  char buf[8] = {};
  DWORD got = 0;
  // Nothing was read through this handle before the replacements, so it starts at offset 0 and
  // must still find the three old bytes.
  ASSERT_TRUE(::ReadFile(reader, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "old");  // the reader keeps what it opened
  ::CloseHandle(reader);
#else
  // The extra parentheses around the first argument make this a variable; without them the line
  // would declare a function.
  std::string held((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
  EXPECT_EQ(held, "old");
#endif
}

TEST_F(OsFiles, Utf8NamesStayWhatTheyAre) {
  const std::string name = "画像 テスト.png";
  const fs::path folder = dir_ / path_from_utf8("フォルダ");
  ASSERT_TRUE(make_private_dir(folder));
  const fs::path file = folder / path_from_utf8(name);
  ASSERT_TRUE(write_file(file, "bytes", Access::owner_only, false));
  EXPECT_EQ(path_to_utf8(file.filename()), name);
  EXPECT_EQ(read_all(file), "bytes");
  EXPECT_EQ(*os::file_size(file), 5u);
  std::vector<std::string> seen;
  // Depth 1 still reaches what lies directly in a folder under the root, so both the folder and
  // the file inside it are reported.
  walk_dir(dir_, 1, [&](const WalkEntry& e) { seen.push_back(path_to_utf8(e.path.lexically_relative(dir_))); });
  // The test relies on no walk order. After sorting, the folder comes first because its name is a
  // prefix of the file's path.
  std::sort(seen.begin(), seen.end());
  // Joining with the path operator puts in the platform's own separator, as the walked paths have
  // it.
  const std::vector<std::string> want = {"フォルダ", path_to_utf8(path_from_utf8("フォルダ") / path_from_utf8(name))};
  EXPECT_EQ(seen, want);
  // The same name through std::filesystem's own iterator.
  const auto listed = fs::directory_iterator(folder)->path().filename();
  EXPECT_EQ(path_to_utf8(listed), name);
}

TEST_F(OsFiles, WalksNeverEnterALinkedFolder) {
  // The link's target holds a folder and a file, so a walk that followed the link would add
  // entries such as link/deep to the set.
  const auto outside = dir_ / "outside";
  fs::create_directories(outside / "deep");
  ASSERT_TRUE(write_file(outside / "deep" / "secret.txt", "x", Access::owner_only, false));
  const auto walked = dir_ / "walked";
  fs::create_directories(walked / "sub");
#ifdef _WIN32
  // Wine answers success and makes nothing.
  if (!::CreateSymbolicLinkW((walked / "link").c_str(), outside.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      ::GetFileAttributesW((walked / "link").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no folder links here";
#else
  fs::create_directory_symlink(outside, walked / "link");
#endif
  std::set<std::string> seen;
  bool link_seen_as_link = false;
  // Depth 5 is more than this tree needs, so anything absent below the link is absent because the
  // link was not entered, not because the depth ran out.
  walk_dir(walked, 5, [&](const WalkEntry& e) {
    // The generic form has forward slashes on both platforms, so any unexpected nested entry would
    // read the same in a failure.
    seen.insert(path_to_utf8(e.path.lexically_relative(walked).generic_u8string()));
    if (e.path.filename() == "link") link_seen_as_link = e.is_link;
  });
  EXPECT_EQ(seen, (std::set<std::string>{"link", "sub"}));
  EXPECT_TRUE(link_seen_as_link);
}

TEST_F(OsFiles, FailuresCarryTheSystemsText) {
  const auto missing = dir_ / "nothing-here.json";
  EXPECT_FALSE(*os::exists(missing));
  // A path whose parent folder is missing also counts as not existing.
  EXPECT_FALSE(*os::exists(missing / "below"));
  const auto read = read_file(missing, kCap);
  ASSERT_FALSE(read);
  // Code 2 means "not found" both as ENOENT on Linux and as ERROR_FILE_NOT_FOUND on Windows, so
  // one check serves both.
  EXPECT_NE(read.error().message.find("(os error 2)"), std::string::npos) << read.error().message;
  // A message longer than the bare suffix must have some words besides the code.
  EXPECT_GT(read.error().message.size(), std::string(" (os error 2)").size());
  EXPECT_FALSE(remove_file(missing));
  // A folder is no file to remove, and a file in a folder's place is no folder.
  ASSERT_TRUE(make_private_dir(dir_ / "d"));
  // Making a folder that is already there succeeds, so the call can be repeated.
  EXPECT_TRUE(make_private_dir(dir_ / "d"));
  // The folder is still empty here, so the refusal comes from its being a folder and not from its
  // having content.
  EXPECT_FALSE(remove_file(dir_ / "d"));
  ASSERT_TRUE(write_file(dir_ / "f", "", Access::owner_only, false));
  EXPECT_FALSE(make_private_dir(dir_ / "f"));
  // A folder in a target's place is not replaced, nor what it holds lost.
  ASSERT_TRUE(write_file(dir_ / "d" / "kept", "k", Access::owner_only, false));
  EXPECT_FALSE(replace_file(dir_ / "f", dir_ / "d"));
  EXPECT_EQ(read_all(dir_ / "d" / "kept"), "k");
#ifdef _WIN32
  EXPECT_EQ(win32_error_text(ERROR_ACCESS_DENIED).find("(os error 5)") != std::string::npos, true);
#endif
}

// What is no regular file, or more than the cap, is refused before a byte
// is read; opening a FIFO does not wait for a writer.
TEST_F(OsFiles, ReadsTakeRegularFilesUpToTheCapAlone) {
  // The limit is inclusive: a file of exactly the cap is read whole, while one byte more is
  // refused further down.
  const auto exact = dir_ / "exact";
  ASSERT_TRUE(write_file(exact, std::string(kCap, 'x'), Access::owner_only, false));
  EXPECT_EQ(read_all(exact).size(), kCap);
  const auto sparse = dir_ / "sparse";
  ASSERT_TRUE(write_file(sparse, "", Access::owner_only, false));
  fs::resize_file(sparse, 6ull << 30);  // a hole, not 6 GB of disk
  const std::string too_large = "<" + file_too_large_text(kCap) + ">";
  // The unit follows the size: 1 << 20 bytes read as 1MB, and 64 << 10 bytes below as 64KB.
  EXPECT_EQ(too_large, "<ファイルサイズが上限（1MB）を超えています>");
  EXPECT_EQ(read_all(sparse), too_large);
  // Shrunk to 1048577 bytes, the smallest size that must be refused.
  fs::resize_file(sparse, kCap + 1);
  EXPECT_EQ(read_all(sparse), too_large);
  EXPECT_EQ(file_too_large_text(64 << 10), "ファイルサイズが上限（64KB）を超えています");

  const std::string not_regular = "<" + std::string(kNotRegularFileText) + ">";
#ifdef _WIN32
  // Windows takes the bare name NUL for the null device, the same one the next line spells out
  // with its device prefix.
  EXPECT_EQ(read_all("NUL"), not_regular);
  EXPECT_EQ(read_all("\\\\.\\NUL"), not_regular);
#else
  ASSERT_TRUE(make_private_dir(dir_ / "folder"));
  EXPECT_EQ(read_all(dir_ / "folder"), not_regular);
  // Reading this device would never come to an end, so it has to be refused for its kind.
  fs::create_symlink("/dev/zero", dir_ / "zero");
  EXPECT_EQ(read_all(dir_ / "zero"), not_regular);
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_all(dir_ / "fifo"), not_regular);
#endif
}

using test_support::expect_owner_only;

TEST_F(OsFiles, OwnerOnlyFilesAndFoldersGrantTheUserAlone) {
  const auto folder = dir_ / "data";
  ASSERT_TRUE(make_private_dir(folder));
  expect_owner_only(folder);
  const auto file = folder / "mcp-token.txt";
  ASSERT_TRUE(write_file(file, "secret", Access::owner_only, true));
  expect_owner_only(file);
#ifndef _WIN32
  // A file that others could read loses that (Wine keeps no DACL set later).
  const auto loose = dir_ / "loose.txt";
  ASSERT_TRUE(write_file(loose, "x", Access::shared, false));
  // The umask can change the mode a new file gets, so chmod sets a known one that group and others
  // can read.
  ASSERT_EQ(::chmod(loose.c_str(), 0644), 0);
  restrict_to_owner(loose);
  expect_owner_only(loose);
#endif
}

// A secret that replaces a file others could read takes its own access, and
// the check says which is which.
TEST_F(OsFiles, ASecretReplacingALooseFileIsOwnerOnly) {
  const auto target = dir_ / "mcp-token.txt";
  ASSERT_TRUE(write_file(target, "old", Access::shared, false));
#ifndef _WIN32
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
#endif
  // The result has two layers: the outer one tells whether the access could be checked, the inner
  // one whether it is the owner's alone.
  auto before = is_owner_only(target);
  ASSERT_TRUE(before);
  EXPECT_FALSE(*before);
  const auto tmp = dir_ / "mcp-token.txt.new";
  ASSERT_TRUE(write_file(tmp, "new", Access::owner_only, true));
  // With take_new the target ends up with the temporary file's owner-only access instead of the
  // looser access of the file it replaces.
  ASSERT_TRUE(replace_file(tmp, target, ReplaceAccess::take_new));
  EXPECT_EQ(read_all(target), "new");
  expect_owner_only(target);
  auto after = is_owner_only(target);
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after);
  // A missing file gives an error rather than the answer "no".
  EXPECT_FALSE(is_owner_only(dir_ / "missing"));
}

TEST(OsRandom, FillsEveryByteAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string b(32, '\0');
    random_bytes(reinterpret_cast<unsigned char*>(b.data()), b.size());
    // insert reports false for a value already in the set, so each of the 64 draws must be new. A
    // chance repeat among 32-byte values is too unlikely to matter.
    EXPECT_TRUE(seen.insert(b).second);
  }
  // Every byte position takes more than one value across the draws.
  for (std::size_t pos = 0; pos < 32; ++pos) {
    // A byte left unfilled would keep its initial zero in all 64 draws, and its set would hold a
    // single value.
    std::set<char> values;
    for (const auto& b : seen) values.insert(b[pos]);
    EXPECT_GT(values.size(), 1u) << pos;
  }
}

TEST(OsProcess, CommandLinesSplitBackIntoTheirArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"prog", "plain"}, "prog plain"},
      {{"prog", ""}, "prog \"\""},
      {{"prog", "two words"}, "prog \"two words\""},
      {{"prog", "say \"hi\""}, "prog \"say \\\"hi\\\"\""},
      {{"prog", "C:\\dir\\"}, "prog C:\\dir\\"},
      {{"prog", "C:\\my dir\\"}, "prog \"C:\\my dir\\\\\""},
      {{"prog", "a\\\"b"}, "prog \"a\\\\\\\"b\""},
      {{"prog", "画像 フォルダ"}, "prog \"画像 フォルダ\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_line_of(c.args), c.line);
#ifdef _WIN32
    // The system's own splitting gives the arguments back.
    int count = 0;
    // The array and its strings come as one block, which a single LocalFree releases.
    LPWSTR* argv = ::CommandLineToArgvW(widen(command_line_of(c.args)).c_str(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i) back.push_back(narrow(argv[i]));
    ::LocalFree(argv);
    EXPECT_EQ(back, c.args) << c.line;
#endif
  }
}

#ifdef _WIN32
TEST(OsProcess, OnlyHttpsAddressesAreOpened) {
  // Besides the other schemes, two https forms are refused: one with nothing after the slashes and
  // one with a space in it.
  for (const std::string url :
       {"http://example.com/", "file:///C:/windows", "https://", "https://a b", "javascript:x"}) {
    const auto opened = open_url(url);
    ASSERT_FALSE(opened) << url;
    EXPECT_EQ(opened.error().message, "only https URLs can be opened: " + url);
  }
  EXPECT_FALSE(open_folder("C:\\no such folder here"));
}
#endif

}  // namespace
}  // namespace velistra::os
