// Which files READ_FILE and WRITE_FILE may touch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "script/executor/guards.h"

namespace velistra::script {
namespace {

namespace fs = std::filesystem;

class PathGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velistra-paths-XXXXXX").string();
    root = fs::path(mkdtemp(tmpl.data()));
    root = fs::canonical(root);
    work = root / "work";
    home = root / "home";
    outside = root / "outside";
    for (auto& d : {work, home, outside, home / "docs"}) fs::create_directories(d);
    std::ofstream(outside / "secret.txt") << "x";
    fs::create_symlink(outside, home / "escape");
    fs::create_symlink(outside / "new.txt", home / "dangling");
    fs::create_symlink(home / "docs", work / "docs-link");
    fs::create_symlink(outside, work / "out-link");
    policy = PathPolicy{work, {home}};
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root, work, home, outside;
  PathPolicy policy;
};

TEST_F(PathGuard, RefusesDotDotSystemFoldersAndLinksOut) {
  struct Case { std::string path; bool allowed; };
  const Case cases[] = {
      {"data.txt", true},
      {"sub/new.txt", true},
      {"C:data.txt", true},  // relative here, as on the desktop it is
      {"\\data.txt", true},
      {"../x.txt", false},
      {"..\\x.txt", false},
      {"a/../../x", false},
      {"/etc/passwd", false},
      {"/", false},
      {(home / "notes.txt").string(), true},
      {(home / "docs" / "a.txt").string(), true},
      {home.string(), true},
      {(root / "homeless" / "x").string(), false},  // a sibling sharing the prefix text
      {(home / "escape" / "secret.txt").string(), false},
      {(home / "dangling").string(), false},  // a create would land outside
      {"docs-link/a.txt", true},               // relative, resolved into an allowed folder
      {"out-link/secret.txt", false},
      {(work / "x.txt").string(), false},  // absolute paths must be in the profile folders
  };
  for (const Case& c : cases) EXPECT_EQ(is_path_allowed(c.path, policy), c.allowed) << c.path;
}

TEST_F(PathGuard, ResolvedPathHasNoLinksLeft) {
  const auto r = resolve_allowed_path("docs-link/a.txt", policy);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, home / "docs" / "a.txt");
}

TEST_F(PathGuard, DefaultFoldersComeFromTheEnvironment) {
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (outside / "cfg").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  const PathPolicy p = default_path_policy();
  EXPECT_TRUE(is_path_allowed((home / "x").string(), p));
  EXPECT_TRUE(is_path_allowed((outside / "cfg" / "velistra" / "x").string(), p));
  EXPECT_TRUE(is_path_allowed((home / ".local" / "share" / "x").string(), p));
  EXPECT_FALSE(is_path_allowed((outside / "secret.txt").string(), p));
  unsetenv("XDG_CONFIG_HOME");
  if (old_home) setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace velistra::script
