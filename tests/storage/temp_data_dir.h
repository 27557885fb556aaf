#pragma once
// Points XDG_CONFIG_HOME and HOME at a fresh temporary folder for one test, so
// that the data folder is "<tmp>/config/velistra" and the real home is never touched.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace velistra::storage::testing {

class TempDataDir {
 public:
  TempDataDir() {
    char tmpl[] = "/tmp/velistra-storage-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    save("XDG_CONFIG_HOME", xdg_);
    save("HOME", home_);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
  }
  ~TempDataDir() {
    restore("XDG_CONFIG_HOME", xdg_);
    restore("HOME", home_);
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;

  std::filesystem::path data() const { return root_ / "config" / "velistra"; }
  std::filesystem::path root() const { return root_; }

 private:
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) ::setenv(name, slot->c_str(), 1);
    else ::unsetenv(name);
  }
  std::filesystem::path root_;
  std::optional<std::string> xdg_, home_;
};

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
