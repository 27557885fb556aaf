/*
 * Makes the installation of an executable fail in two ways, at the final replace and at a missing
 * folder, and checks the error text and what is left on disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"
#include "update/install.h"

namespace velistra::update {
namespace {

using namespace testing;

TEST(InstallExecutable, AFailedReplaceLeavesNothingBehind) {
  TempDir dir;
  // A target that cannot be renamed over: a folder with something in it.
  const fs::path target = dir.path() / "velistra";
  fs::create_directories(target / "inside");
  // The literal is split because E is a hex digit and would otherwise be read as part of \x7f.
  auto s = install_executable(target,
                              "\x7f"
                              "ELF new");
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().message,
              ::testing::StartsWith("the update could not be installed: replacing " + target.string() + ": "));
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  // The one entry is the target itself, so a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  auto missing = install_executable(dir.path() / "no-such-folder" / "velistra", "x");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message, ::testing::HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace velistra::update
