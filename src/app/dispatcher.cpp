/*
 * Looks up each incoming call by name, runs its handler either on the calling thread or on the
 * pool, and turns the outcome into a resolve or a reject. While a handler runs, a thread-local
 * label names the window that called, and tell_data_changed reads it to leave that window out of
 * the broadcast.
 */
#include "app/dispatcher.h"

#include <exception>

#include <fmt/format.h>

#include "core/diag.h"
#include "state/event_names.h"

namespace velistra::app {

namespace {

thread_local std::string_view t_origin;

// The calling window's label on this thread while its handler runs.
class OriginScope {
 public:
  // Saving the earlier label lets scopes nest. Only a view is kept, so the label's owner must
  // outlive the scope.
  explicit OriginScope(std::string_view origin) : previous_(t_origin) { t_origin = origin; }
  ~OriginScope() { t_origin = previous_; }
  OriginScope(const OriginScope&) = delete;
  OriginScope& operator=(const OriginScope&) = delete;

 private:
  std::string_view previous_;
};

}  // namespace

std::string_view command_origin() { return t_origin; }

void tell_data_changed(shell::Shell& shell, std::string_view store) {
  const std::string_view origin = command_origin();
  if (origin.empty()) {
    state::emit_quietly(&shell, state::events::data_changed, store);
    return;
  }
  // Exceptions are swallowed so that a failed notice does not fail the command that changed the
  // store; windows later in the list are then not told.
  try {
    for (const auto& label : shell.window_labels())
      if (label != origin) (void)shell.emit_to(label, state::events::data_changed, store);
  } catch (...) {
  }
}

Dispatcher::Dispatcher(state::AppHandle app, shell::Shell& shell, commands::CommandRegistry registry,
                       core::TaskPool& pool)
    : app_(app),
      shell_(shell),
      registry_(std::make_shared<const commands::CommandRegistry>(std::move(registry))),
      pool_(pool) {}

shell::InvokeHandler Dispatcher::handler() {
  // Captures this, so the dispatcher must outlive the handler it returns.
  return [this](shell::IpcCall call, std::shared_ptr<shell::Responder> reply) {
    return invoke(std::move(call), std::move(reply));
  };
}

void run_command(const commands::CommandHandler& handler, commands::CommandCall& call, shell::Responder& reply) {
  const OriginScope origin(call.window_label());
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
    // True here means a known command without a registered handler; the call has already been
    // rejected either way.
    return spec != nullptr;
  }
  // Moves the call apart, so every lookup by call.command has to come before this. Shared
  // ownership keeps the arguments alive when the pool runs the task after invoke has returned.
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
