#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "app/all_commands.h"
#include "platform/sim/sim_desktop.h"
#include "shell/headless/headless_shell.h"
#include "app_on_home.h"

namespace velistra::app {
namespace {

using commands::CommandCall;
using commands::CommandResult;
using nlohmann::json;

struct Fixture : AppOnHome {
  core::TaskPool pool{4};
  std::thread::id main_id = std::this_thread::get_id();

  void install(commands::CommandRegistry registry) {
    dispatcher = std::make_unique<Dispatcher>(app, shell, std::move(registry), pool);
    shell.set_invoke_handler(dispatcher->handler());
  }
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST(Dispatcher, EveryTableNameReachesItsOwnHandlerOnItsThread) {
  Fixture f;
  commands::CommandRegistry registry;
  for (const auto& spec : commands::command_table()) {
    ASSERT_TRUE(registry.add(spec.name, [&f](CommandCall& call) -> CommandResult {
      json reply = {{"name", std::string(call.command())}, {"on_main", std::this_thread::get_id() == f.main_id}};
      return commands::reply_json(reply);
    }));
  }
  EXPECT_TRUE(registry.missing().empty());
  f.install(std::move(registry));

  for (const auto& spec : commands::command_table()) {
    auto invoked = f.shell.invoke(std::string(spec.name));
    ASSERT_TRUE(invoked.taken) << spec.name;
    if (spec.main_thread) {
      EXPECT_TRUE(invoked.answered_on_return) << spec.name;
    }
    auto reply = invoked.reply.get();
    ASSERT_TRUE(reply.ok);
    auto body = json::parse(reply.text);
    EXPECT_EQ(body["name"], spec.name);
    EXPECT_EQ(body["on_main"], spec.main_thread) << spec.name;
  }
}

TEST(Dispatcher, TheProgramsRegistryAnswersEveryName) {
  commands::CommandRegistry registry;
  ASSERT_TRUE(register_all_commands(registry));
  EXPECT_EQ(registry.missing(), std::vector<std::string_view>{});
}

TEST(Dispatcher, UnknownNamesAreAnsweredWithAnError) {
  Fixture f;
  commands::CommandRegistry registry;
  ASSERT_TRUE(registry.add("start_recording", [](CommandCall&) -> CommandResult { return commands::reply_null(); }));
  f.install(std::move(registry));
  for (std::string name : {"Start_recording", "start_recording ", "abcdefghi", "x"}) {
    auto invoked = f.shell.invoke(name);
    EXPECT_FALSE(invoked.taken) << name;
    ASSERT_TRUE(invoked.answered_on_return) << "the page's promise must not hang: " << name;
    EXPECT_FALSE(invoked.reply.get().ok);
    EXPECT_EQ(invoked.reply.get().text, "command " + name + " not found");
  }
  // A table name whose subsystem registered nothing is answered as well.
  auto missing = f.shell.invoke("is_playing");
  EXPECT_TRUE(missing.answered_on_return);
  EXPECT_EQ(missing.reply.get().text, "command is_playing not found");
}

TEST(Dispatcher, ArgumentErrorsAndHandlerFailuresBecomeTheCallsFailure) {
  Fixture f;
  commands::CommandRegistry registry;
  ASSERT_TRUE(registry.add("set_mcp_port", [](CommandCall& call) -> CommandResult {
    auto port = call.arg<std::uint16_t>("port");
    if (!port) return std::unexpected(port.error());
    if (*port < 1024) return fail("ポート番号は 1024 以上を指定してください");
    return commands::reply_null();
  }));
  ASSERT_TRUE(registry.add("list_macros", [](CommandCall&) -> CommandResult { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(registry.add("get_image_base64", [](CommandCall& call) -> CommandResult {
    auto name = call.arg<std::string>("name");
    if (!name) return std::unexpected(name.error());
    return fail("outer", Error("inner cause"));
  }));
  f.install(std::move(registry));

  struct Case {
    std::string command;
    json args;
    bool ok;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {"set_mcp_port",
            {{"port", 70000}},
            false,
            "invalid args `port` for command `set_mcp_port`: invalid value: integer `70000`, "
            "expected u16"},
           {"set_mcp_port", {{"port", 80}}, false, "ポート番号は 1024 以上を指定してください"},
           {"set_mcp_port", {{"port", 39000}}, true, "null"},
           {"list_macros", json::object(), false, "command list_macros failed: boom"},
           {"get_image_base64", json::object(), false,
            "invalid args `name` for command `get_image_base64`: command get_image_base64 missing "
            "required key name"},
           {"get_image_base64", {{"name", "a"}}, false, "outer"},
       }) {
    auto reply = f.shell.invoke(c.command, c.args).reply.get();
    EXPECT_EQ(reply.ok, c.ok) << c.command;
    EXPECT_EQ(reply.text, c.text) << c.command;
  }
}

TEST(Dispatcher, SpawnedCallsRunConcurrently) {
  Fixture f;
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  commands::CommandRegistry registry;
  ASSERT_TRUE(registry.add("list_macros", [&](CommandCall&) -> CommandResult {
    std::unique_lock lock(m);
    ++inside;
    cv.notify_all();
    // Both calls must be inside at once; a serial dispatcher would time out here.
    bool both = cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside >= 2; });
    return commands::reply_json(both);
  }));
  f.install(std::move(registry));
  auto a = f.shell.invoke("list_macros");
  auto b = f.shell.invoke("list_macros");
  EXPECT_FALSE(a.answered_on_return && b.answered_on_return);
  EXPECT_EQ(a.reply.get().text, "true");
  EXPECT_EQ(b.reply.get().text, "true");
}

}  // namespace
}  // namespace velistra::app
