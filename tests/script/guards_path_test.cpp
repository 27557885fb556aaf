// Which files READ_FILE and WRITE_FILE may touch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>

#include "script/executor/path_policy.h"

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
    policy = PathPolicy{work, {home}, {}};
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root, work, home, outside;
  PathPolicy policy;
};

TEST_F(PathGuard, RefusesDotDotSystemFoldersAndLinksOut) {
  struct Case {
    fs::path working;
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {home, "data.txt", true},
      {home, "sub/new.txt", true},
      {home, "C:data.txt", true},  // relative here, as on the desktop it is
      {home, "\\data.txt", true},
      {home, "escape/secret.txt", false},
      {work, "../x.txt", false},
      {work, "..\\x.txt", false},
      {work, "a/../../x", false},
      {work, "/etc/passwd", false},
      {work, "/", false},
      {work, (home / "notes.txt").string(), true},
      {work, (home / "docs" / "a.txt").string(), true},
      {work, home.string(), true},
      {work, (root / "homeless" / "x").string(), false},  // a sibling sharing the prefix text
      {work, (home / "escape" / "secret.txt").string(), false},
      {work, (home / "dangling").string(), false},  // a create would land outside
      {work, "docs-link/a.txt", true},              // relative, resolved into an allowed folder
      {work, "out-link/secret.txt", false},
      // A relative path is held to the allowed folders like any other: the
      // working folder alone allows nothing.
      {work, "data.txt", false},
      {work, (work / "x.txt").string(), false},
      {"/", "etc/passwd", false},
      {"/", "proc/self/environ", false},
  };
  for (const Case& c : cases) {
    const PathPolicy p{c.working, {home}, {}};
    EXPECT_EQ(is_path_allowed(c.path, p), c.allowed) << c.working << " " << c.path;
  }
}

// The program's own data folder lies inside an allowed folder, yet nothing in
// it is reached (a planted token would open the MCP port to its planter),
// however the path is spelt; a NUL would cut the name short.
TEST_F(PathGuard, RefusesTheProgramsDataFolderAndNul) {
  const fs::path data = home / ".config" / "velistra";
  fs::create_directories(data);
  fs::create_directories(home / ".config" / "velistra-old");
  fs::create_symlink(data / "mcp-token.txt", home / "token-link");
  fs::create_symlink(data, home / "data-link");
  const PathPolicy p{home / ".config", {home}, {data}};
  using R = std::optional<PathRefusal>;
  const std::pair<std::string, R> cases[] = {
      {(data / "mcp-token.txt").string(), PathRefusal::own_data},
      {data.string(), PathRefusal::own_data},
      {(data / "macros" / "new.json").string(), PathRefusal::own_data},
      {(home / ".config" / "." / "velistra" / "settings.json").string(), PathRefusal::own_data},
      {"velistra/settings.json", PathRefusal::own_data},  // relative to the working folder
      {(home / "token-link").string(), PathRefusal::own_data},
      {(home / "data-link" / "schedules.json").string(), PathRefusal::own_data},
      {(home / ".config" / "velistra-old" / "x.txt").string(), std::nullopt},  // shares the prefix text only
      {(home / ".config" / "other.txt").string(), std::nullopt},
      {(home / std::string("nul\0.txt", 8)).string(), PathRefusal::nul},
      {std::string("notes.txt\0", 10), PathRefusal::nul},
      {std::string("../x\0", 5), PathRefusal::nul},
  };
  for (const auto& [path, refusal] : cases) {
    const auto r = resolve_allowed_path(path, p);
    EXPECT_EQ(r ? R() : R(r.error()), refusal) << path;
  }
}

TEST_F(PathGuard, ResolvedPathHasNoLinksLeft) {
  const auto r = resolve_allowed_path("docs-link/a.txt", policy);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->root, home);
  EXPECT_EQ(r->relative, fs::path("docs") / "a.txt");
}

// The check and the open are two steps: a folder swapped for a link between
// them must not carry the open outside, neither through openat2 nor through
// the walk that stands in for it.
TEST_F(PathGuard, OpensRefuseAFolderSwappedForALinkAfterTheCheck) {
  using Opener = std::function<int(const AllowedPath&, int, unsigned)>;
  const std::pair<const char*, Opener> openers[] = {
      {"openat2", [](const AllowedPath& p, int f, unsigned m) { return open_beneath(p, f, m); }},
      {"walk", [](const AllowedPath& p, int f, unsigned m) { return open_by_walk(p.full(), f, m); }},
  };
  for (const auto& [name, open] : openers) {
    fs::remove_all(home / "docs");
    fs::remove_all(home / "docs-old");
    fs::remove(outside / "new.txt");
    fs::create_directories(home / "docs");
    const auto checked = resolve_allowed_path((home / "docs" / "new.txt").string(), policy);
    ASSERT_TRUE(checked);
    const int fd = open(*checked, O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0) << name;  // the unswapped folder opens
    ::close(fd);

    fs::rename(home / "docs", home / "docs-old");
    fs::create_directory_symlink(outside, home / "docs");
    EXPECT_LT(open(*checked, O_WRONLY | O_CREAT, 0600), 0) << name;
    EXPECT_FALSE(fs::exists(outside / "new.txt")) << name;
    fs::remove(home / "docs");
  }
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
