// Resident memory of a long headless session: 1,000 script runs that print
// 1,000 lines each, started and awaited through MCP, then 10,000 more MCP
// requests, on the real stores, runners, headless shell and server (the
// simulated desktop). Prints the resident size after a warm-up (one run and
// a hundred requests: the reference point in this process) and at the end:
//   memory scripts=<n> requests=<n> rss_before_mb= rss_after_mb= growth_mb= goal_mb=2 ratio=<growth/goal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "mcp/app_host.h"
#include "mcp/server.h"
#include "platform/sim/sim_desktop.h"
#include "shell/headless/headless_shell.h"
#include "state/app_state.h"

using namespace velistra;

namespace {

double rss_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// One kept-alive connection to the endpoint.
class Client {
 public:
  Client(std::uint16_t port, std::string token) : token_(std::move(token)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::exit(1);
  }
  ~Client() { ::close(fd_); }
  std::string call(const std::string& body) {
    const std::string req = "POST /mcp?token=" + token_ +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) std::exit(1);
    while (true) {
      const std::size_t head_end = buffer_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::size_t cl = buffer_.find("Content-Length: ");
        const std::size_t length = std::strtoul(buffer_.c_str() + cl + 16, nullptr, 10);
        if (buffer_.size() >= head_end + 4 + length) {
          std::string out = buffer_.substr(head_end + 4, length);
          buffer_.erase(0, head_end + 4 + length);
          return out;
        }
      }
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) std::exit(1);
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string token_;
  std::string buffer_;
};

}  // namespace

int main(int argc, char** argv) {
  int scripts = 1000, requests = 10000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--scripts") scripts = std::atoi(argv[++i]);
    else if (std::string(argv[i]) == "--requests") requests = std::atoi(argv[++i]);
  }
  const auto home = std::filesystem::temp_directory_path() / ("velistra_memory_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);

  platform::sim::SimDesktop desktop({1280, 720});
  platform::Platform sim = desktop.platform();
  platform::SystemClock real_clock;
  platform::Platform devices{sim.input, sim.cursor, sim.hook, sim.screen, sim.windows,
                             sim.clipboard, sim.ocr, sim.dialogs, real_clock};
  shell::HeadlessShell shell;
  auto created = state::new_app_state(storage::AppSettings{});
  state::AppHandle app{*created.state, shell, devices};
  mcp::AppToolHost host(app);
  const std::string token = "bench-token";
  mcp::ServerOptions options;
  options.port = 0;
  options.check_token = [&](std::string_view p) { return p == token; };
  mcp::McpServer server(&host, options);
  auto bound = server.bind();
  if (!bound) return 1;
  std::thread serving([&] { server.serve(); });
  Client client(*bound, token);

  client.call(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"create_script","arguments":{"name":"lines","content":"LOOP 1000\nPRINT a line of the run's output\nEND"}}})");
  auto run_once = [&] {
    const std::string started =
        client.call(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"run_script","arguments":{"name_or_id":"lines","speed":10}}})");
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
  std::printf("memory scripts=%d lines_each=1000 requests=%d rss_before_mb=%.2f rss_after_mb=%.2f growth_mb=%.2f goal_mb=2 ratio=%.2f seconds=%.1f\n",
              scripts, requests, before, after, after - before, (after - before) / 2.0, seconds);
  std::printf("# load average at end: %s\n", load_average().c_str());
  server.stop();
  serving.join();
  app.state.script.join();
  std::filesystem::remove_all(home);
  return 0;
}
