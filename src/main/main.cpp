// The program. `--headless` runs it without windows: the shell of that mode
// keeps the windows as records and answers dialogs as cancelled. Until the
// desktop window shell is wired in, it is the only shell of this build. The
// desktop is the X11 layer when this build has it, else the simulated one.
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "app/run.h"
#include "core/diag.h"
#include "platform/sim/sim_desktop.h"
#include "shell/headless/headless_shell.h"
#ifdef VELISTRA_HAVE_X11
#include "platform/x11/x11_platform.h"
#endif

int main(int argc, char** argv) {
  using namespace velistra;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--headless") {
      diag(fmt::format("unknown argument: {} (the only option is --headless)", argv[i]));
      return 2;
    }
  }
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
  app::RunOptions options;
  options.hooks = app::default_service_hooks();
  // run joins every thread it started before it returns; the shell and then
  // the backend are torn down after it.
  return app::run(shell, backend->platform(), std::move(options));
}
