#include "app/dispatcher.h"

#include <exception>

#include <fmt/format.h>

#include "core/diag.h"

namespace velistra::app {

Dispatcher::Dispatcher(state::AppHandle app, shell::Shell& shell, commands::CommandRegistry registry,
                       core::TaskPool& pool)
    : app_(app),
      shell_(shell),
      registry_(std::make_shared<const commands::CommandRegistry>(std::move(registry))),
      pool_(pool) {}

shell::InvokeHandler Dispatcher::handler() {
  return [this](shell::IpcCall call, std::shared_ptr<shell::Responder> reply) {
    return invoke(std::move(call), std::move(reply));
  };
}

void run_command(const commands::CommandHandler& handler, commands::CommandCall& call, shell::Responder& reply) {
  try {
    auto result = handler(call);
    if (result)
      reply.resolve(std::move(result->text));
    else
      reply.reject(std::move(result.error().message));
  } catch (const std::exception& e) {
    diag(fmt::format("[dispatcher] command {} failed: {}", call.command(), e.what()));
    reply.reject(fmt::format("command {} failed: {}", call.command(), e.what()));
  } catch (...) {
    diag(fmt::format("[dispatcher] command {} failed", call.command()));
    reply.reject(fmt::format("command {} failed", call.command()));
  }
}

bool Dispatcher::invoke(shell::IpcCall call, std::shared_ptr<shell::Responder> reply) {
  const commands::CommandSpec* spec = commands::find_command(call.command);
  const commands::CommandHandler* handler = spec ? registry_->find(call.command) : nullptr;
  if (handler == nullptr) {
    // Not a command of ours, or one whose subsystem registered nothing.
    reply->reject(fmt::format("command {} not found", call.command));
    return spec != nullptr;
  }
  auto command_call = std::make_shared<commands::CommandCall>(
      std::move(call.command), std::move(call.args), call.bytes_payload, std::move(call.window_label), app_, shell_);
  if (spec->main_thread) {
    run_command(*handler, *command_call, *reply);
    return true;
  }
  // The registry outlives the task: the task holds it.
  pool_.submit([registry = registry_, handler, command_call, reply] { run_command(*handler, *command_call, *reply); });
  return true;
}

}  // namespace velistra::app
