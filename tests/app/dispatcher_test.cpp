/*
 * Commands enter through the headless shell's invoke, as a page would make them, and the replies
 * are checked for text, thread and timing. A test fills a CommandRegistry and hands it to the
 * fixture's install, where a Dispatcher takes it over and gives the shell its handler. Commands
 * marked for the main thread must be answered before invoke returns; the others may run on the
 * task pool, so their replies are waited for. The last test follows the way back, from a store
 * change to the windows that must reload.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "app/all_commands.h"
#include "storage/data_folder.h"
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "app_on_home.h"

namespace velistra::app {
namespace {

using commands::CommandCall;
using commands::CommandResult;
using nlohmann::json;

struct Fixture : AppOnHome {
  // Two workers are the least that will do: in SpawnedCallsRunConcurrently each of two handlers
  // blocks until the other has started.
  core::TaskPool pool{4};
  std::thread::id main_id = std::this_thread::get_id();

  // Fill the registry first, because it is moved into the dispatcher here. The fixture keeps the
  // dispatcher so that it outlives the calls made through its handler.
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
    // The reply takes its name from the call and compares the running thread with the one that
    // built the fixture, which also calls invoke below.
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
    // Nothing is asserted for the other commands: a worker may or may not have finished by the
    // time invoke returns.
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
  // Comparing with an empty list, rather than asking for empty(), makes a failure print the names
  // that have no handler.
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
    // 70000 does not fit 16 bits and fails in this conversion; 80 fits but fails the check against
    // 1024; 39000 passes both and is answered with null.
    auto port = call.arg<std::uint16_t>("port");
    if (!port) return std::unexpected(port.error());
    if (*port < 1024) return fail("ポート番号は 1024 以上を指定してください");
    return commands::reply_null();
  }));
  ASSERT_TRUE(registry.add("list_macros", [](CommandCall&) -> CommandResult { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(registry.add("get_image_base64", [](CommandCall& call) -> CommandResult {
    auto name = call.arg<std::string>("name");
    if (!name) return std::unexpected(name.error());
    // Only the outer message reaches the page: the expected text is "outer", without the inner
    // cause.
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
    // The first call sleeps in wait_for, which releases the mutex, so the second can enter, raise
    // inside to 2 and wake it.
    cv.notify_all();
    // Both calls must be inside at once; a serial dispatcher would time out here.
    bool both = cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside >= 2; });
    return commands::reply_json(both);
  }));
  f.install(std::move(registry));
  auto a = f.shell.invoke("list_macros");
  auto b = f.shell.invoke("list_macros");
  // When the first invoke returns, inside is at most 1, so that call can be finished only if it
  // waited out its 20 seconds on the calling thread.
  EXPECT_FALSE(a.answered_on_return && b.answered_on_return);
  // A wait that timed out would reply false.
  EXPECT_EQ(a.reply.get().text, "true");
  EXPECT_EQ(b.reply.get().text, "true");
}

// A page reloads what its own actions change; only changes made elsewhere
// (another window, an MCP client, the scheduler) are told to it.
TEST(Dispatcher, AStoreChangeIsToldToTheWindowsThatDidNotMakeIt) {
  Fixture f;
  for (const char* label : {"main", "mini_player"}) {
    shell::WindowConfig config;
    config.label = label;
    ASSERT_TRUE(f.shell.create_window(config));
  }
  commands::CommandRegistry registry;
  ASSERT_TRUE(register_all_commands(registry));
  f.install(std::move(registry));
  // The listener passes on the store's name but not who changed it, so the window to leave out
  // must be known from the command being run.
  f.app.storage.changes().listen([&f](storage::StoreKind kind) { tell_data_changed(f.shell, storage::store_name(kind)); });
  // Returns the events since the last look as store@window and clears them, so each expectation
  // sees one save. It is read right after the reply, so the telling must be done by then.
  const auto told = [&f] {
    std::vector<std::string> to;
    for (const auto& e : f.shell.events())
      if (e.event == "data_changed") to.push_back(e.payload.get<std::string>() + "@" + e.to.value_or("every window"));
    f.shell.clear_events();
    return to;
  };
  const auto call_from = [&f](const char* label, std::string command, json args) {
    shell::IpcCall call;
    call.command = std::move(command);
    call.args = std::move(args);
    call.window_label = label;
    return f.shell.invoke(std::move(call)).reply.get();
  };

  auto saved = call_from("main", "save_script", {{"name", "mine"}, {"content", "WAIT 1"}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(told(), std::vector<std::string>{"scripts@mini_player"});
  const std::string id = json::parse(saved.text)["id"];
  ASSERT_TRUE(call_from("mini_player", "update_script", {{"id", id}, {"content", "WAIT 2"}}).ok);
  EXPECT_EQ(told(), std::vector<std::string>{"scripts@main"});
  // Outside any window's command (an MCP client's tool, a schedule): every window.
  auto script = f.app.storage.scripts().load_file(id);
  ASSERT_TRUE(script);
  script->content = "WAIT 3";
  ASSERT_TRUE(f.app.storage.scripts().save_file(*script));
  EXPECT_EQ(told(), std::vector<std::string>{"scripts@every window"});
  // The listener holds a reference to f, so it is removed before f is torn down.
  f.app.storage.changes().listen(nullptr);
}

}  // namespace
}  // namespace velistra::app
