/*
 * Gives a test its own storage folder, removed when the object goes out of scope, and helpers that
 * read and write whole files. The helpers share no state with the class.
 */
#pragma once
// A fresh temporary data folder for one test, "<tmp>/config/velistra", and
// the stores on it; the environment and the real home are never touched.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/data_folder.h"
#include "support/temp_dir.h"

namespace velistra::storage::testing {

class TempDataDir {
 public:
  TempDataDir() : root_(make_root()), folder_(root_ / "config" / "velistra") {}
  ~TempDataDir() {
    std::error_code ec;
    // A test may have taken the root's permissions away, which would block the removal. Errors go
    // to ec because a destructor must not throw.
    std::filesystem::permissions(root_, std::filesystem::perms::all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;

  std::filesystem::path data() const { return root_ / "config" / "velistra"; }
  std::filesystem::path root() const { return root_; }
  const DataFolder& folder() const { return folder_; }

 private:
  static std::filesystem::path make_root() { return velistra::test_support::make_temp_dir("velistra-storage-"); }
  // Must stay declared before folder_, whose initializer reads it.
  std::filesystem::path root_;
  DataFolder folder_;
};

// A file that cannot be opened reads as an empty string.
inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace velistra::storage::testing
