// Start-up: from exec of `velistra --headless` to its MCP server accepting
// a connection, with a data folder of its own. The reference, timed the same
// way in this process, is the same program started with an unknown option:
// exec, loading and linking its libraries, and exit, with nothing started.
// Needs an X display for the X11 build: tests/x11/run_with_xvfb.sh <build>/bench/bench_mcp_startup
// <build>/src/main/velistra
//   mcp_startup runs=<n> listening_ms=<median> reference_ms=<median> ratio=<listening/reference> goal_ms=100
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

using velistra::loopback::free_port;

bool accepts(std::uint16_t port) {
  const int fd = velistra::bench::connect_loopback(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

pid_t start(const std::string& program, const char* argument) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(argument), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_mcp_startup <path of velistra> [runs]\n");
    return 2;
  }
  const std::string program = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const auto home = std::filesystem::temp_directory_path() / ("velistra_startup_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "velistra");
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);

  std::printf("# load average at start: %s\n", velistra::bench::load_average().c_str());
  std::vector<double> listening, reference;
  for (int i = 0; i < runs + 1; ++i) {  // the first run of each warms the page cache
    const std::uint16_t port = free_port();
    std::ofstream(home / "velistra" / "settings.json") << "{\"mcp_port\":" << port << "}";
    const auto t0 = Clock::now();
    const pid_t pid = start(program, "--headless");
    if (pid < 0) return 1;
    while (!accepts(port)) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::fprintf(stderr, "velistra ended before it listened (status %d)\n", status);
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);

    const auto r0 = Clock::now();
    const pid_t ref = start(program, "--no-such-option");
    ::waitpid(ref, nullptr, 0);
    const double ref_ms = std::chrono::duration<double, std::milli>(Clock::now() - r0).count();
    if (i > 0) {
      listening.push_back(ms);
      reference.push_back(ref_ms);
    }
  }
  const double l = velistra::bench::median(listening), r = velistra::bench::median(reference);
  std::printf("mcp_startup runs=%d listening_ms=%.1f reference_ms=%.1f ratio=%.2f goal_ms=100\n", runs, l, r, l / r);
  std::printf("# load average at end: %s\n", velistra::bench::load_average().c_str());
  std::filesystem::remove_all(home);
  return 0;
}
