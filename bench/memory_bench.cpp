// Resident memory of a long headless session: 1,000 script runs that print
// 1,000 lines each, started and awaited through MCP, then 10,000 more MCP
// requests, on the real stores, runners, headless shell and server (the
// simulated desktop). Prints the resident size after a warm-up (one run and
// a hundred requests: the reference point in this process) and at the end:
//   memory scripts=<n> requests=<n> rss_before_mb= rss_after_mb= growth_mb= goal_mb=2 ratio=<growth/goal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "sim_program.h"

using namespace velistra;
using bench::load_average;

namespace {

double rss_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

// One kept-alive connection to the endpoint.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(bench::connect_loopback(port)) {
    if (fd_ < 0) std::exit(1);
  }
  ~Client() { ::close(fd_); }
  std::string call(const std::string& body) {
    std::string answer;
    if (!bench::send_all(fd_, bench::mcp_request(bench::SimProgram::token, body, true)) ||
        !bench::read_answer(fd_, buffer_, &answer))
      std::exit(1);
    return answer;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace

int main(int argc, char** argv) {
  int scripts = 1000, requests = 10000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--scripts")
      scripts = std::atoi(argv[++i]);
    else if (std::string(argv[i]) == "--requests")
      requests = std::atoi(argv[++i]);
  }
  bench::SimProgram program("velistra_memory_bench");
  state::AppHandle& app = program.app;
  Client client(program.port);

  client.call(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"create_script","arguments":{"name":"lines","content":"LOOP 1000\nPRINT a line of the run's output\nEND"}}})");
  auto run_once = [&] {
    const std::string started = client.call(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"run_script","arguments":{"name_or_id":"lines","speed":10}}})");
    if (started.find("実行を開始しました") == std::string::npos) {
      std::fprintf(stderr, "run_script: %s\n", started.c_str());
      std::exit(1);
    }
    // Until the run has ended (its flag is cleared before its last event).
    while (app.state.script.running) std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  auto requests_of = [&](int count) {
    for (int i = 0; i < count; ++i)
      client.call(i % 2 ? R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                        : R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_status"}})");
  };

  std::printf("# load average at start: %s\n", load_average().c_str());
  run_once();
  requests_of(100);
  const double before = rss_mb();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < scripts; ++i) run_once();
  requests_of(requests);
  const double after = rss_mb();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "memory scripts=%d lines_each=1000 requests=%d rss_before_mb=%.2f rss_after_mb=%.2f growth_mb=%.2f goal_mb=2 "
      "ratio=%.2f seconds=%.1f\n",
      scripts, requests, before, after, after - before, (after - before) / 2.0, seconds);
  std::printf("# load average at end: %s\n", load_average().c_str());
  return 0;
}
