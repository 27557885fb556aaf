#pragma once
// The shell operations a page may call, by their access-list names.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace velistra::shell::gtk {

class GtkShell;
class GtkWebWindow;

// Carries out an operation that passed the access check, for `window`, and
// answers `reply`: its JSON result, its failure text, or "<name> is not
// available" for a granted operation this shell does not offer. Main thread.
void run_operation(GtkShell& shell, const std::shared_ptr<GtkWebWindow>& window, const std::string& name,
                   const nlohmann::json& args, std::shared_ptr<Responder> reply);

// True when the shell carries the operation out.
bool operation_available(std::string_view name);

}  // namespace velistra::shell::gtk
