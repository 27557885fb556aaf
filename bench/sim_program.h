/*
 * Runs an MCP server inside the benchmark's own process, reached over real loopback sockets.
 * Construction builds the members in declared order, binds the server, publishes its port and
 * starts serving on a second thread. Teardown stops the server first, then the script runner, and
 * removes the data folder last. Clients use call() or open their own connections with port and
 * token.
 */
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_support.h"
#include "mcp/server.h"
#include "platform/sim/sim_desktop.h"
#include "shell/headless/headless_shell.h"
#include "state/app_state.h"
#include "storage/data_folder.h"

namespace velistra::bench {

// The program's stores, runners, headless shell and MCP server on a simulated
// desktop with real time, over a data folder of its own that goes with it.
class SimProgram {
 public:
  explicit SimProgram(const std::string& name)
      : home_(make_home(name)),
        data_(home_ / "velistra"),
        sim_(desktop_.platform()),
        devices_{sim_.input,     sim_.cursor, sim_.hook,    sim_.screen, sim_.windows,
                 sim_.clipboard, sim_.ocr,    sim_.dialogs, real_clock_},
        created_(state::new_app_state(storage::AppSettings{})),
        app{*created_.state, shell, devices_, data_},
        server_(&app, options()) {
    // Binding before the thread starts means port is final when the constructor returns.
    auto bound = server_.bind();
    if (!bound) {
      std::fprintf(stderr, "bind failed: %s\n", bound.error().message.c_str());
      std::exit(1);
    }
    port = *bound;
    serving_ = std::thread([this] { server_.serve(); });
  }
  ~SimProgram() {
    // The thread ends only when serve() returns, so stop() must precede join().
    server_.stop();
    serving_.join();
    // The runner has to finish before its folder is removed.
    app.state.script.request_stop();
    app.state.script.join();
    std::filesystem::remove_all(home_);
  }
  SimProgram(const SimProgram&) = delete;
  SimProgram& operator=(const SimProgram&) = delete;

  // One request on a connection of its own; gives the answer's body.
  std::string call(const std::string& body) const {
    // The buffer is local, so several threads can wait in call() at once.
    std::string buffer, answer;
    const int fd = connect_loopback(port);
    if (fd < 0 || !send_all(fd, mcp_request(token, body, false)) || !read_answer(fd, buffer, &answer)) {
      std::fprintf(stderr, "request failed: %s\n", body.c_str());
      std::exit(1);
    }
    ::close(fd);
    return answer;
  }

  static constexpr const char* token = "bench-token";

 private:
  static std::filesystem::path make_home(const std::string& name) {
    // The process id keeps concurrent benchmark processes apart, as in "velistra_mcp_bench_4242".
    const auto home = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    return home;
  }
  static mcp::ServerOptions options() {
    mcp::ServerOptions o;
    // Port 0 requests a free port; bind() returns the real one.
    o.port = 0;
    o.check_token = [](std::string_view p) { return p == token; };
    return o;
  }

  std::filesystem::path home_;
  storage::DataFolder data_;  // "<home>/velistra"
  platform::sim::SimDesktop desktop_{{1280, 720}};
  platform::Platform sim_;
  platform::SystemClock real_clock_;
  platform::Platform devices_;
  state::NewAppState created_;

 public:
  shell::HeadlessShell shell;
  // Must stay declared after the members it is built from and before server_, which takes its
  // address.
  state::AppHandle app;
  std::uint16_t port = 0;

 private:
  mcp::McpServer server_;
  std::thread serving_;
};

}  // namespace velistra::bench
