#pragma once
// A private HOME and XDG_CONFIG_HOME per test; the real ones are never touched.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velistra::app {

class TempHome {
 public:
  TempHome() {
    root_ = std::filesystem::temp_directory_path() /
            ("velistra-app-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  ~TempHome() { std::filesystem::remove_all(root_); }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  std::filesystem::path data() const { return root_ / "config" / "velistra"; }
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(data());
    std::ofstream(data() / name) << text;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path root_;
};

}  // namespace velistra::app
