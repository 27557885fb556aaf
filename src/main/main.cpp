// The program takes no arguments of its own. The desktop window shell is not
// wired in yet: the program runs on the headless shell, with the X11 layer
// when this build has it and the simulated desktop otherwise.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "core/diag.h"
#include "lib/run.h"
#include "platform/sim/sim_desktop.h"
#include "shell/headless/headless_shell.h"
#ifdef VELISTRA_HAVE_X11
#include "platform/x11/x11_platform.h"
#endif

int main() {
  using namespace velistra;
  std::unique_ptr<platform::PlatformBackend> backend;
#ifdef VELISTRA_HAVE_X11
  auto opened = platform::x11::open_x11_platform();
  if (!opened) {
    diag(fmt::format("アプリケーションの起動に失敗しました: {}", opened.error().message));
    return 101;
  }
  backend = std::move(*opened);
#else
  backend = std::make_unique<platform::sim::SimDesktop>();
#endif
  shell::HeadlessShell shell;
  lib::RunOptions options;
  options.hooks = lib::default_service_hooks();
  const int code = lib::run(shell, backend->platform(), std::move(options));
  // The hook thread, the scheduler loops, the MCP server and any run still use
  // the platform, the shell and process-wide values: end the process without
  // tearing them down under those threads.
  std::fflush(nullptr);
  std::_Exit(code);
}
