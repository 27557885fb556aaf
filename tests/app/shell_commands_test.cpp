/*
 * The shell's own commands are called by name through a real Dispatcher, and their reply texts are
 * compared. What they would ask of the machine is replaced: with_programs supplies a fixed token
 * and a made-up set of installed programs, and the simulated desktop supplies the cursor. Only the
 * PATH lookup in the last test touches the real system.
 */
#include "app/shell_commands.h"

#include <gtest/gtest.h>

#include <set>

#include "app/dispatcher.h"
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "app_on_home.h"

namespace velistra::app {
namespace {

struct Fixture : AppOnHome {
  core::TaskPool pool{2};
  std::unique_ptr<Dispatcher> dispatcher;

  explicit Fixture(ShellCommandDeps deps) {
    commands::CommandRegistry registry;
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(register_shell_commands(registry, std::move(deps)));
    dispatcher = std::make_unique<Dispatcher>(app, shell, std::move(registry), pool);
    shell.set_invoke_handler(dispatcher->handler());
  }
  // If a command is not answered on return, the check fails but get still waits for the reply.
  shell::RecordingShell::Reply call(const std::string& name) {
    auto invoked = shell.invoke(name);
    EXPECT_TRUE(invoked.answered_on_return) << name << " runs on the main thread";
    return invoked.reply.get();
  }
};

ShellCommandDeps with_programs(std::set<std::string> present) {
  ShellCommandDeps deps;
  deps.mcp_token = [](const commands::CommandCall&) { return std::string("token-text"); };
  // The set is captured by value because the function outlives this call. Its lookup takes a
  // std::string, hence the conversion from the view.
  deps.find_program = [present](std::string_view p) { return present.contains(std::string(p)); };
  return deps;
}

#ifdef _WIN32
// The Windows backend drives no helper program: nothing to set up, whatever is installed.
TEST(ShellCommands, PlatformSetupOnWindowsNeedsNothing) {
  for (const auto& present : {std::set<std::string>{}, std::set<std::string>{"xdotool", "zenity"}}) {
    Fixture f(with_programs(present));
    EXPECT_EQ(f.call("check_platform_setup").text,
              R"({"os":"windows","xdotool":true,"wmctrl":true,"notify_send":true,)"
              R"("zenity_or_kdialog":true,"accessibility_granted":true,"needs_setup":false})");
  }
}
#else
TEST(ShellCommands, PlatformSetupReportsProgramsAndNeedsOnlyZenity) {
  Fixture all(with_programs({"xdotool", "wmctrl", "notify-send", "zenity"}));
  EXPECT_EQ(all.call("check_platform_setup").text,
            R"({"os":"linux","xdotool":true,"wmctrl":true,"notify_send":true,)"
            R"("zenity_or_kdialog":true,"accessibility_granted":true,"needs_setup":false})");

  // Three programs are reported as absent, yet needs_setup stays false.
  Fixture only_zenity(with_programs({"zenity"}));
  EXPECT_EQ(only_zenity.call("check_platform_setup").text,
            R"({"os":"linux","xdotool":false,"wmctrl":false,"notify_send":false,)"
            R"("zenity_or_kdialog":true,"accessibility_granted":true,"needs_setup":false})");

  Fixture no_zenity(with_programs({"xdotool", "wmctrl", "notify-send", "kdialog"}));
  auto reply = nlohmann::json::parse(no_zenity.call("check_platform_setup").text);
  EXPECT_EQ(reply["zenity_or_kdialog"], false) << "kdialog is not what this build drives";
  EXPECT_EQ(reply["needs_setup"], true);
}
#endif

TEST(ShellCommands, CursorPositionTokenAndAccessibility) {
  Fixture f(with_programs({}));
  // A negative x must come through with its sign.
  f.desktop.set_cursor({-1280, 40});
  EXPECT_EQ(f.call("get_cursor_pos").text, R"({"x":-1280,"y":40})");
  f.desktop.fail_cursor(true);
  auto failed = f.call("get_cursor_pos");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "GetCursorPos failed");

  // Replies are JSON text, so the token arrives in quotes.
  EXPECT_EQ(f.call("get_mcp_token").text, "\"token-text\"");
  EXPECT_EQ(f.call("open_accessibility_settings").text, "null");
}

TEST(ShellCommands, ProgramOnPathLooksForExecutables) {
#ifdef _WIN32
  // A name without ".exe", looked for in the folders of PATH.
  EXPECT_TRUE(program_on_path("cmd"));
  EXPECT_FALSE(program_on_path("C:\\windows\\system32\\cmd")) << "a name, not a path";
  EXPECT_FALSE(program_on_path("system32/cmd")) << "a name, not a path";
#else
  EXPECT_TRUE(program_on_path("sh"));
  // The file may well exist, but a name with a slash is refused instead of being looked up.
  EXPECT_FALSE(program_on_path("/bin/sh")) << "a name, not a path";
#endif
  EXPECT_FALSE(program_on_path("velistra-no-such-program"));
  // Joined to a folder of PATH, an empty name would give the folder itself, which exists, so it
  // must not count as a program.
  EXPECT_FALSE(program_on_path(""));
}

}  // namespace
}  // namespace velistra::app
