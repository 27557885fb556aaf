#pragma once
// A private data folder per test, "<tmp>/config/velistra", and the stores on
// it; the environment and the real home are never touched.
#include <filesystem>
#include <fstream>
#include <string>

#include "storage/data_folder.h"
#include "support/temp_dir.h"

namespace velistra::app {

class TempHome {
 public:
  TempHome() : root_(make_root()), folder_(root_ / "config" / "velistra") {}
  ~TempHome() { std::filesystem::remove_all(root_); }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path data() const { return root_ / "config" / "velistra"; }
  const storage::DataFolder& folder() const { return folder_; }
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(data());
    std::ofstream(data() / name) << text;
  }

 private:
  static std::filesystem::path make_root() { return test_support::make_temp_dir("velistra-app-"); }
  std::filesystem::path root_;
  storage::DataFolder folder_;
};

}  // namespace velistra::app
