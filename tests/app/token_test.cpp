// The process token as "get_mcp_token" answers it. The token is process-wide,
// so this binary's one test makes it, on a data folder of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "app/dispatcher.h"
#include "app/shell_commands.h"
#include "mcp/token.h"
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "storage/data_folder.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace velistra::app {
namespace {

namespace fs = std::filesystem;

TEST(McpTokenCommand, BlankFileIsReplacedOnceAndEveryCallerSeesOneToken) {
  fs::path home = test_support::make_temp_dir("velistra-token-");
  fs::remove_all(home);
  fs::create_directories(home / "config" / "velistra");
  const storage::DataFolder data(home / "config" / "velistra");
  fs::path file = home / "config" / "velistra" / "mcp-token.txt";
  { std::ofstream(file) << "  \n\t "; }

  platform::sim::SimDesktop desktop;
  shell::RecordingShell shell;
  auto built = state::new_app_state(storage::AppSettings{});
  state::AppHandle app{*built.state, shell, desktop.platform(), data};
  commands::CommandRegistry registry;
  ASSERT_TRUE(register_shell_commands(registry));
  core::TaskPool pool{1};
  Dispatcher dispatcher(app, shell, std::move(registry), pool);
  shell.set_invoke_handler(dispatcher.handler());

  // Concurrent first use: the MCP side and several callers at once.
  std::vector<std::thread> threads;
  std::mutex m;
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      std::string t = mcp::mcp_token(data.mcp_token_path());
      std::lock_guard lock(m);
      seen.insert(t);
    });
  auto first = shell.invoke("get_mcp_token");
  for (auto& t : threads) t.join();
  auto second = shell.invoke("get_mcp_token");

  ASSERT_TRUE(first.answered_on_return);
  std::string token = nlohmann::json::parse(first.reply.get().text).get<std::string>();
  EXPECT_EQ(second.reply.get().text, first.reply.get().text);
  EXPECT_EQ(seen, std::set<std::string>{token});
  EXPECT_EQ(token.size(), 36u);

  {
    // Closed before the folder is removed: Windows keeps an open file.
    std::ifstream in(file);
    std::string stored((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(stored, token) << "the blank file was replaced by the token";
  }
  ASSERT_TRUE(fs::is_regular_file(file));
  VELISTRA_EXPECT_MODE(file, 0600);
  fs::remove_all(home);
}

}  // namespace
}  // namespace velistra::app
