#pragma once
// Checks of a file's permission bits: on Windows, where there are none, that
// its DACL grants access to the current user alone (support/owner_only.h).
#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include "support/owner_only.h"

#define VELISTRA_EXPECT_MODE(path, mode) velistra::test_support::expect_owner_only(path)
#else
#include <sys/stat.h>

namespace velistra::test_support {
// The permission bits of `p`, or -1 when it cannot be read.
inline long file_mode(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_mode & 0777);
}
}  // namespace velistra::test_support

#define VELISTRA_EXPECT_MODE(path, mode) EXPECT_EQ(velistra::test_support::file_mode(path), long{mode}) << (path)
#endif
