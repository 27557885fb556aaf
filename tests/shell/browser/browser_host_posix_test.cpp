// The Linux browser host's file dialogs: zenity's file selection, started as
// the user's Documents or the last folder, its answer read back. A stand-in
// zenity on PATH writes down how it was started and answers as told.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <fmt/format.h>

#include "shell/browser/browser_host.h"

namespace velistra::shell::browser {
namespace {

// Gives an empty string for a file that does not exist, so a dialog that was never started shows
// as a failed search in args().
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PosixHostDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / fmt::format("velistra-host-dialogs-{}", ::getpid());
    // Clears what an earlier run with the same process id may have left behind.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::create_directories(dir_ / "home" / "Documents");
    std::filesystem::create_directories(dir_ / "elsewhere");
    {
      // The script writes one argument per line, replacing the last run's, then prints the answer
      // file. The inner scope closes the stream, so the script is complete on disk and no longer
      // open for writing when it is started.
      std::ofstream zenity(dir_ / "bin" / "zenity");
      zenity << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir_ / "args").string()
             << "\"\ncat \"" << (dir_ / "answer").string() << "\"\n";
    }
    std::filesystem::permissions(dir_ / "bin" / "zenity", std::filesystem::perms::owner_all);
    // getenv returns null for an unset variable, which a std::string must not be built from.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    // Made after PATH and HOME are set, so it does not matter whether the host reads them now or
    // at each dialog.
    host_ = make_platform_browser_host(dir_ / "profile");
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::setenv("HOME", old_home_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  void answer(const std::string& text) { std::ofstream(dir_ / "answer") << text; }
  std::string args() { return read(dir_ / "args"); }

  std::filesystem::path dir_;
  std::string old_path_, old_home_;
  std::unique_ptr<BrowserHost> host_;
};

const FileFilter kBackup{"velistra バックアップ", {"json"}};

TEST_F(PosixHostDialogs, SaveAndOpenGoThroughZenityFromDocumentsThenTheLastFolder) {
  answer((dir_ / "elsewhere" / "backup").string() + "\n");
  auto saved = host_->save_file_dialog(kBackup, "velistra_backup_1.json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, dir_ / "elsewhere" / "backup.json");  // the filter's extension added
  std::string line = args();
  EXPECT_NE(line.find("--file-selection\n"), std::string::npos) << line;
  EXPECT_NE(line.find("--save\n--confirm-overwrite\n"), std::string::npos) << line;
  EXPECT_NE(line.find("velistra バックアップ | *.json\n"), std::string::npos) << line;
  EXPECT_NE(line.find("--filename=" + (dir_ / "home" / "Documents" / "velistra_backup_1.json").string() + "\n"),
            std::string::npos)
      << line;

  answer((dir_ / "elsewhere" / "in.json").string() + "\n");
  auto opened = host_->open_file_dialog(kBackup);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, dir_ / "elsewhere" / "in.json");
  line = args();
  // The arguments of the save dialog were overwritten, so this looks at the open dialog alone.
  EXPECT_EQ(line.find("--save"), std::string::npos) << line;
  // The folder of the saved file has replaced Documents. The slash at the end marks a folder, not
  // a file name.
  EXPECT_NE(line.find("--filename=" + (dir_ / "elsewhere").string() + "/\n"), std::string::npos) << line;

  answer("");  // cancelled
  EXPECT_FALSE(host_->open_file_dialog(kBackup));
}

}  // namespace
}  // namespace velistra::shell::browser
