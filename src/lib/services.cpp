#include "lib/startup.h"

namespace velistra::lib {

// The engine's input hook and recorder task, the scheduler loops and the MCP
// server are wired in here as their subsystems provide them.
ServiceHooks default_service_hooks() { return ServiceHooks{}; }

}  // namespace velistra::lib
