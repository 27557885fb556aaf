#pragma once
// The command dispatcher: the page's calls arrive here on the main thread.
// Main-thread commands are answered before `invoke` returns; every other
// handler runs on the command workers' pool and answers when it ends. Every
// call is answered exactly once, unknown names included, so no page promise
// hangs.
#include <memory>

#include "commands/registry.h"
#include "core/task_pool.h"
#include "shell/shell.h"
#include "state/app_state.h"

namespace velistra::app {

class Dispatcher {
 public:
  Dispatcher(state::AppHandle app, shell::Shell& shell, commands::CommandRegistry registry, core::TaskPool& pool);

  // True when the name is a command of the table. A name outside it is
  // answered with "command <name> not found" and gives false.
  bool invoke(shell::IpcCall call, std::shared_ptr<shell::Responder> reply);
  // `invoke` bound to this dispatcher, for Shell::set_invoke_handler.
  shell::InvokeHandler handler();

 private:
  state::AppHandle app_;
  shell::Shell& shell_;
  std::shared_ptr<const commands::CommandRegistry> registry_;
  core::TaskPool& pool_;
};

// Runs one handler and settles the reply with its value or error text; a
// handler that throws is answered with an error text too.
void run_command(const commands::CommandHandler& handler, commands::CommandCall& call, shell::Responder& reply);

// The label of the window whose command handler runs on this thread, empty
// elsewhere (an MCP client, the scheduler, a run's own thread).
std::string_view command_origin();

// Tells the windows that a store changed, except the window whose own
// command changed it: that page reloads what its action changed itself.
void tell_data_changed(shell::Shell& shell, std::string_view store);

}  // namespace velistra::app
