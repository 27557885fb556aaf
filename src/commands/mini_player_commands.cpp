/*
 * Opens, closes and drags one small undecorated window, which each handler looks up by its label,
 * so no window pointer is kept between calls. Opening focuses a window that exists and otherwise
 * creates one from the fixed configuration. Only a failed creation or drag is answered as an
 * error; a missing window is answered with null.
 */
#include "commands/mini_player_commands.h"

#include <memory>
#include <mutex>

#include "commands/command_args.h"

namespace velistra::commands {

shell::WindowConfig mini_player_window_config() {
  shell::WindowConfig config;
  // The handlers below look the window up by this same text; with another label here, open would
  // not find the window it had created.
  config.label = "mini_player";
  config.title = "velistra";
  config.url = "/";  // the embedded page; the view follows the label
  config.width = 300;
  config.height = 56;
  config.resizable = false;
  config.decorations = false;
  config.always_on_top = true;
  config.clear_of_main = true;
  return config;
}

Status register_mini_player_commands(CommandRegistry& registry) {
  // Two opens that overlap must not both reach creation: the look-up and
  // the creation happen under one lock.
  auto opening = std::make_shared<std::mutex>();
  return registry.add_all({
      handle<CommandId::open_mini_player>([opening](CommandCall& call) -> CommandResult {
        // The closure holds the mutex by shared pointer because std::function needs a copyable
        // callable; its copies still share one lock.
        std::lock_guard guard(*opening);
        if (auto window = call.shell().window("mini_player")) {
          (void)window->focus();
          return reply_null();
        }
        auto created = call.shell().create_window(mini_player_window_config());
        if (!created) return failure(created.error());
        return reply_null();
      }),
      handle<CommandId::close_mini_player>([](CommandCall& call) -> CommandResult {
        if (auto window = call.shell().window("mini_player")) (void)window->close();
        return reply_null();
      }),
      handle<CommandId::start_mini_player_drag>([](CommandCall& call) -> CommandResult {
        auto window = call.shell().window("mini_player");
        if (!window) return reply_null();
        return reply_status(window->start_dragging());
      }),
  });
}

}  // namespace velistra::commands
