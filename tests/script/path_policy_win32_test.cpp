// READ_FILE and WRITE_FILE's guard on Windows: paths from UTF-8 text, names
// compared without regard to case, ".." and other folders refused, only
// plain files read or written.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/os/path.h"
#include "script/executor/path_policy.h"
#include "support/temp_dir.h"

namespace velistra::script {
namespace {

namespace fs = std::filesystem;

class WindowsPathPolicy : public ::testing::Test {
 protected:
  WindowsPathPolicy() : root_(test_support::make_temp_dir("velistra-paths-")) {
    policy_.working_dir = root_;
    policy_.allowed_roots = {root_};
  }
  ~WindowsPathPolicy() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
  PathPolicy policy_;
  std::atomic<bool> stop_{false};
};

TEST_F(WindowsPathPolicy, ReadsBackWhatItWroteUnderAJapaneseName) {
  const auto path = resolve_allowed_path("メモ.txt", policy_);
  ASSERT_TRUE(path);
  ASSERT_TRUE(write_allowed_file(*path, "一行目\n"));
  EXPECT_TRUE(fs::exists(root_ / os::path_from_utf8("メモ.txt")));
  // A shorter text leaves nothing of the longer one.
  ASSERT_TRUE(write_allowed_file(*path, "短い"));
  std::string data;
  EXPECT_EQ(read_allowed_file(*path, stop_, 1024, data), ReadOutcome::ok);
  EXPECT_EQ(data, "短い");
  // The same file by its absolute name, its folder spelt in upper case.
  std::string upper = os::path_to_utf8(root_ / os::path_from_utf8("メモ.txt"));
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto again = resolve_allowed_path(upper, policy_);
  ASSERT_TRUE(again);
  data.clear();
  EXPECT_EQ(read_allowed_file(*again, stop_, 1024, data), ReadOutcome::ok);
  EXPECT_EQ(data, "短い");
}

TEST_F(WindowsPathPolicy, RefusesWhatLiesOutsideOrClimbs) {
  for (const std::string& path :
       std::vector<std::string>{"..\\outside.txt", "sub\\..\\..\\x.txt", "a/../b.txt", "C:\\Windows\\win.ini",
                                os::path_to_utf8(root_.parent_path() / "other.txt")}) {
    EXPECT_FALSE(resolve_allowed_path(path, policy_)) << path;
  }
  // A name that only starts like the root is another folder.
  EXPECT_FALSE(resolve_allowed_path(os::path_to_utf8(root_) + "-twin\\x.txt", policy_));
}

TEST_F(WindowsPathPolicy, OnlyPlainFilesAreReadOrWritten) {
  fs::create_directories(root_ / "folder");
  const auto folder = resolve_allowed_path("folder", policy_);
  ASSERT_TRUE(folder);
  std::string data;
  EXPECT_EQ(read_allowed_file(*folder, stop_, 1024, data), ReadOutcome::failed);
  EXPECT_FALSE(write_allowed_file(*folder, "x"));
  // The root itself is no file.
  const auto root = resolve_allowed_path(os::path_to_utf8(root_), policy_);
  ASSERT_TRUE(root);
  EXPECT_FALSE(write_allowed_file(*root, "x"));
  // Folders are not made on the way.
  const auto deep = resolve_allowed_path("missing\\a.txt", policy_);
  ASSERT_TRUE(deep);
  EXPECT_FALSE(write_allowed_file(*deep, "x"));
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  const auto absent = resolve_allowed_path("absent.txt", policy_);
  ASSERT_TRUE(absent);
  EXPECT_EQ(read_allowed_file(*absent, stop_, 1024, data), ReadOutcome::failed);
}

TEST_F(WindowsPathPolicy, TheLimitAndTheStopHoldTheRead) {
  const auto path = resolve_allowed_path("big.txt", policy_);
  ASSERT_TRUE(path);
  ASSERT_TRUE(write_allowed_file(*path, std::string(2048, 'x')));
  std::string data;
  EXPECT_EQ(read_allowed_file(*path, stop_, 2047, data), ReadOutcome::too_large);
  data.clear();
  EXPECT_EQ(read_allowed_file(*path, stop_, 2048, data), ReadOutcome::ok);
  stop_ = true;
  data.clear();
  EXPECT_EQ(read_allowed_file(*path, stop_, 2048, data), ReadOutcome::stopped);
}

TEST(WindowsDefaultPathPolicy, AllowsTheProfileAndBothDataFolders) {
  const PathPolicy policy = default_path_policy();
  ASSERT_EQ(policy.allowed_roots.size(), 3u);
  for (const auto& root : policy.allowed_roots) EXPECT_TRUE(root.is_absolute()) << os::path_to_utf8(root);
  EXPECT_FALSE(policy.working_dir.empty());
}

}  // namespace
}  // namespace velistra::script
