// velistra_mcp_host: the MCP server with the real stores, parser, script runner
// and player on the simulated desktop. The data folder is found from the
// environment as the program finds it; the one argument is the port (0: any
// free port). Prints "listening <port>" once it serves and ends on SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/data_dir.h"
#include "storage/data_folder.h"
#include "state/app_state.h"
#include "mcp/server.h"
#include "mcp/token.h"
#include "platform/sim/sim_desktop.h"
#include "shell/headless/headless_shell.h"

using namespace velistra;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velistra_mcp_host <port>\n");
    return 2;
  }
  char* end = nullptr;
  unsigned long port = std::strtoul(argv[1], &end, 10);
  if (*argv[1] == '\0' || *end != '\0' || port > 65535) {
    std::fprintf(stderr, "velistra_mcp_host: not a port: %s\n", argv[1]);
    return 2;
  }

  // Every thread started from here on leaves the two signals to sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  platform::sim::SimDesktop desktop({1280, 720});
  desktop.fill_rect(0, 0, 1280, 720, {32, 64, 96});
  desktop.fill_rect(100, 100, 80, 30, {200, 200, 200});
  platform::Platform sim = desktop.platform();
  // Real time, so that runs take as long as they say.
  platform::SystemClock real_clock;
  platform::Platform devices{sim.input,     sim.cursor, sim.hook,    sim.screen, sim.windows,
                             sim.clipboard, sim.ocr,    sim.dialogs, real_clock};
  shell::HeadlessShell shell;
  const storage::DataFolder data(app::data_dir_from_environment());
  auto created = state::new_app_state(storage::AppSettings{});
  state::AppHandle app{*created.state, shell, devices, data};

  // As the program does: the token file is there before the first request.
  (void)mcp::mcp_token(data.mcp_token_path());
  mcp::ServerOptions options;
  options.port = static_cast<std::uint16_t>(port);
  mcp::McpServer server(&app, options);
  auto bound = server.bind();
  if (!bound) {
    std::fprintf(stderr, "velistra_mcp_host: cannot bind port %lu: %s\n", port, bound.error().message.c_str());
    return 1;
  }
  std::thread serving([&] { server.serve(); });
  std::printf("listening %u\n", static_cast<unsigned>(*bound));
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  serving.join();
  // Let a run that is still going on see its stop before the state goes away.
  app.state.player.request_stop();
  app.state.script.request_stop();
  for (int i = 0; i < 100 && (app.state.player.running || app.state.script.running); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
