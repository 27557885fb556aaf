// The app's platform duties on a data folder whose path has Japanese names:
// one instance per folder and the second start's knock, the clean stop that
// the notification-area window asks for, the stores' saves over existing
// files, and the MCP token file, owner-only like the data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "app/instance_lock.h"
#include "app/process_watch.h"
#include "core/diag.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "mcp/token.h"
#include "shell/recording_shell.h"
#include "storage/data_folder.h"
#include "storage/uuid.h"
#include "support/owner_only.h"
#include "support/temp_dir.h"

namespace velistra::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class JapaneseHome : public ::testing::Test {
 protected:
  JapaneseHome()
      : root_(test_support::make_temp_dir("velistra-os-app-")),
        data_(root_ / os::path_from_utf8("ユーザー") / os::path_from_utf8("データ")),
        folder_(data_) {}
  ~JapaneseHome() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
  fs::path data_;
  storage::DataFolder folder_;
};

TEST_F(JapaneseHome, OneInstancePerDataFolderAndTheSecondStartShowsTheFirst) {
  auto first = InstanceLock::acquire(folder_);
  ASSERT_TRUE(first);
  test_support::expect_owner_only(data_);  // made by the lock, for the user alone
  shell::RecordingShell shell;
  shell::WindowConfig main;
  main.label = "main";
  ASSERT_TRUE(shell.create_window(main));
  ASSERT_TRUE(shell.headless_window("main")->minimize());
  std::optional<ProcessWatch> watch(std::in_place, shell, *first);

  {
    DiagCapture diag;
    EXPECT_FALSE(InstanceLock::acquire(folder_));
    EXPECT_EQ(diag.lines(), std::vector<std::string>{
                                "velistra は既に起動しています（データフォルダ: " + os::path_to_utf8(data_) + "）"});
  }
  for (int i = 0; i < 400 && shell.headless_window("main")->present_count() == 0; ++i) {
    shell.run_pending();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(shell.headless_window("main")->present_count(), 1);

  // Another data folder is another instance.
  const storage::DataFolder other(root_ / "other");
  EXPECT_TRUE(InstanceLock::acquire(other));

  // The lock ends with its holder; then the next start is the only one.
  watch.reset();
  first.reset();
  auto next = InstanceLock::acquire(folder_);
  ASSERT_TRUE(next);
  EXPECT_FALSE(InstanceLock::acquire(folder_));
}

TEST_F(JapaneseHome, ARequestedStopEndsTheShellsLoopOnce) {
  auto lock = InstanceLock::acquire(folder_);
  ASSERT_TRUE(lock);
  shell::RecordingShell shell;
  DiagCapture diag;
  {
    ProcessWatch watch(shell, *lock);
    request_stop("WM_ENDSESSION");
    request_stop("WM_ENDSESSION");
    for (int i = 0; i < 400 && !shell.exit_code(); ++i) std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(shell.exit_code(), 0);
  EXPECT_EQ(diag.lines(),
            std::vector<std::string>{"[app] WM_ENDSESSION を受け取りました。実行中の処理を止めて終了します"});
  // Without a watch nothing listens.
  request_stop("WM_ENDSESSION");
}

#ifdef _WIN32
// The window sits closed while the icon stays: a second start opens it anew.
TEST_F(JapaneseHome, ASecondStartOpensTheClosedMainWindow) {
  auto first = InstanceLock::acquire(folder_);
  ASSERT_TRUE(first);
  shell::RecordingShell shell;
  std::optional<ProcessWatch> watch(std::in_place, shell, *first);
  {
    DiagCapture diag;
    EXPECT_FALSE(InstanceLock::acquire(folder_));
  }
  for (int i = 0; i < 400 && !shell.headless_window("main"); ++i) {
    shell.run_pending();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(shell.headless_window("main"));
  EXPECT_EQ(shell.headless_window("main")->config().url, "index.html");
}

// What the uninstaller runs (velistra.exe --quit): the running instance ends
// as its "Quit" ends it, and the call returns once the lock is free.
TEST_F(JapaneseHome, AQuitRequestEndsTheRunningInstanceAndWaitsForItsLock) {
  EXPECT_TRUE(quit_running_instance(folder_, 0ms)) << "nobody holds it";
  EXPECT_FALSE(fs::exists(data_)) << "asking makes no data folder";

  auto lock = InstanceLock::acquire(folder_);
  ASSERT_TRUE(lock);
  shell::RecordingShell shell;
  std::optional<ProcessWatch> watch(std::in_place, shell, *lock);
  DiagCapture diag;
  auto quit = std::async(std::launch::async, [&] { return quit_running_instance(folder_, 20s); });
  for (int i = 0; i < 2000 && !shell.exit_code(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(shell.exit_code(), 0);
  EXPECT_EQ(quit.wait_for(300ms), std::future_status::timeout) << "the lock is still held";
  watch.reset();
  lock.reset();
  EXPECT_TRUE(quit.get());
  EXPECT_EQ(diag.lines(),
            std::vector<std::string>{"[app] 終了の依頼 を受け取りました。実行中の処理を止めて終了します"});
  EXPECT_TRUE(InstanceLock::acquire(folder_)) << "the asking left no lock behind";

  // A holder that does not listen keeps its lock: the call gives up.
  auto deaf = InstanceLock::acquire(folder_);
  ASSERT_TRUE(deaf);
  EXPECT_FALSE(quit_running_instance(folder_, 300ms));
}
#endif

TEST_F(JapaneseHome, SavesReplaceTheirFilesAndKeepJapaneseNames) {
  storage::ScriptData script;
  script.id = storage::new_uuid_v4();
  script.name = "スクリプト";
  for (const std::string content : {"PRINT 1", "PRINT 2", "PRINT 3"}) {
    script.content = content;
    const auto saved = folder_.scripts().save_file(script);
    ASSERT_TRUE(saved) << saved.error().message;
  }
  const auto loaded = folder_.scripts().load_file(script.id);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->content, "PRINT 3");
  const auto index = folder_.scripts().load_index();
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 1u);

  const auto& images = folder_.images();
  for (const std::string bytes : {"one", "two"}) ASSERT_TRUE(images.save("画像", bytes));
  EXPECT_EQ(images.read("画像").value_or(""), "two");
  ASSERT_TRUE(fs::exists(data_ / "images" / os::path_from_utf8("画像.png")));
  const auto listed = images.list();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "画像");
  EXPECT_EQ((*listed)[0].filename, "画像.png");
}

TEST_F(JapaneseHome, TheTokenFileIsWrittenOnceAndKept) {
  const auto path = data_ / "mcp-token.txt";
  const std::string token = mcp::init_mcp_token(path);
  ASSERT_EQ(token.size(), 36u);
  EXPECT_EQ(os::read_file(path, 1 << 20).value_or(""), token);
  test_support::expect_owner_only(path);  // the token is a secret
  EXPECT_EQ(mcp::init_mcp_token(path), token);
  // No temporary file stays beside it.
  std::size_t entries = 0;
  os::walk_dir(data_, 0, [&](const os::WalkEntry&) { ++entries; });
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace velistra::app
