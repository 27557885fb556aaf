/*
 * Routes a command call to its registered handler and answers it through the responder. invoke
 * looks the name up in the command table, then in the registry, and runs the handler on the
 * calling thread or on the worker pool, as the spec says. Both ways end in run_command, which
 * turns a result, an error or an exception into the reply.
 */
#include "lib/dispatcher.h"

#include <exception>

#include <fmt/format.h>

#include "core/diag.h"

namespace velistra::lib {

Dispatcher::Dispatcher(state::AppHandle app, state::CommandRegistry registry, WorkerPool& pool)
    : app_(app),
      registry_(std::make_shared<const state::CommandRegistry>(std::move(registry))),
      pool_(pool) {}

shell::InvokeHandler Dispatcher::handler() {
  // The handler holds a bare this, so the Dispatcher must outlive whoever can still call it.
  return [this](shell::IpcCall call, std::shared_ptr<shell::Responder> reply) {
    return invoke(std::move(call), std::move(reply));
  };
}

void run_command(const state::CommandHandler& handler, state::CommandCall& call,
                 shell::Responder& reply) {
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
  const state::CommandSpec* spec = state::find_command(call.command);
  const state::CommandHandler* handler = spec ? registry_->find(call.command) : nullptr;
  if (handler == nullptr) {
    // Not a command of ours, or one whose subsystem registered nothing.
    reply->reject(fmt::format("command {} not found", call.command));
    // Already rejected either way: true means a known name without a handler, false an unknown
    // name.
    return spec != nullptr;
  }
  // From here on call is moved from; the name is read through command_call.
  auto command_call = std::make_shared<state::CommandCall>(
      std::move(call.command), std::move(call.args), call.bytes_payload,
      std::move(call.window_label), app_);
  if (spec->main_thread) {
    run_command(*handler, *command_call, *reply);
    return true;
  }
  // The registry outlives the task: the task holds it.
  pool_.submit([registry = registry_, handler, command_call, reply] {
    run_command(*handler, *command_call, *reply);
  });
  return true;
}

}  // namespace velistra::lib
