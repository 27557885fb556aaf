// MCP answer latency: tools/list and a cheap tools/call (get_status) on one
// kept-alive connection and on a new connection per request, with and
// without 8 wait_for_completion calls held open. The server is the real one
// with the program's stores and runners on the simulated desktop. The
// reference is a loopback server in the same process that answers the same
// bytes with a fixed reply at once: the floor of this machine's loopback.
// One line per case:
//   mcp <method> <connection> held_waits=<n> p50_ms= p99_ms= reference_p50_ms= reference_p99_ms= ratio_p50=
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sim_program.h"

using namespace velistra;
using Clock = std::chrono::steady_clock;

namespace {

using bench::connect_loopback;
using bench::load_average;
using bench::read_answer;
using bench::send_all;

// The reference: reads a request head and its body, answers a fixed reply
// of the same size as the real one, in one write, with Nagle off.
class EchoServer {
 public:
  explicit EchoServer(std::size_t reply_body) {
    listen_fd_ = loopback::listener(128, port_);
    reply_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(reply_body) +
             "\r\n\r\n" + std::string(reply_body, 'x');
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~EchoServer() {
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  void accept_loop() {
    while (!stop_) {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      serve(fd);  // the client is sequential: one connection at a time
    }
  }
  void serve(int fd) {
    std::string buffer;
    while (true) {
      // A request: its head, then Content-Length bytes.
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return (void)::close(fd);
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      const std::size_t cl = buffer.find("Content-Length: ");
      const std::size_t length = std::strtoul(buffer.c_str() + cl + 16, nullptr, 10);
      while (buffer.size() < head_end + 4 + length) {
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return (void)::close(fd);
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      const bool close_after = buffer.find("Connection: close") < head_end;
      buffer.erase(0, head_end + 4 + length);
      send_all(fd, reply_);
      if (close_after) return (void)::close(fd);
    }
  }
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string reply_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Percentiles {
  double p50 = 0, p99 = 0;
};

Percentiles percentiles(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  return {at(0.50), at(0.99)};
}

// `count` requests, each timed from the first byte sent to the last byte read.
std::vector<double> measure(std::uint16_t port, const std::string& bytes, bool keep_alive, int count) {
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(count));
  std::string buffer;
  int fd = keep_alive ? connect_loopback(port) : -1;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    if (!keep_alive) fd = connect_loopback(port);
    if (fd < 0 || !send_all(fd, bytes) || !read_answer(fd, buffer)) {
      std::fprintf(stderr, "request %d failed\n", i);
      std::exit(1);
    }
    if (!keep_alive) {
      ::close(fd);
      buffer.clear();
    }
    out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (keep_alive) ::close(fd);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 2000;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--requests" && i + 1 < argc) count = std::max(100, std::atoi(argv[++i]));

  // A data folder of its own, with one script that waits long enough to hold the waits.
  bench::SimProgram program("velistra_mcp_bench");
  const std::uint16_t port = program.port;
  const std::string token = bench::SimProgram::token;

  const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  const std::string status = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_status"}})";
  auto call = [&](const std::string& body) { program.call(body); };
  call(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"create_script","arguments":{"name":"hold","content":"WAIT 600000"}}})");

  std::printf("# load average at start: %s; requests per case: %d\n", load_average().c_str(), count);
  for (int held : {0, 8}) {
    std::vector<std::thread> waiters;
    if (held > 0) {
      call(
          R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"run_script","arguments":{"name_or_id":"hold"}}})");
      for (int i = 0; i < held; ++i) {
        waiters.emplace_back([&] {
          call(
              R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait_for_completion","arguments":{"timeout_ms":300000}}})");
        });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (const auto& [method, body] : {std::pair{"tools/list", list}, std::pair{"get_status", status}}) {
      for (bool keep_alive : {true, false}) {
        const std::string bytes = bench::mcp_request(token, body, keep_alive);
        // The reference answers as many bytes as ours does.
        std::string probe;
        {
          const int fd = connect_loopback(port);
          send_all(fd, bench::mcp_request(token, body, false));
          char chunk[65536];
          for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
            probe.append(chunk, static_cast<std::size_t>(n));
          ::close(fd);
        }
        const std::size_t body_size = probe.size() - probe.find("\r\n\r\n") - 4;
        EchoServer echo(body_size);
        measure(port, bytes, keep_alive, count / 10);  // warm-up
        const Percentiles ours = percentiles(measure(port, bytes, keep_alive, count));
        measure(echo.port(), bytes, keep_alive, count / 10);
        const Percentiles ref = percentiles(measure(echo.port(), bytes, keep_alive, count));
        std::printf(
            "mcp %s %s held_waits=%d p50_ms=%.3f p99_ms=%.3f reference_p50_ms=%.3f reference_p99_ms=%.3f "
            "ratio_p50=%.2f\n",
            method, keep_alive ? "keep_alive" : "new_connection", held, ours.p50, ours.p99, ref.p50, ref.p99,
            ours.p50 / ref.p50);
        std::fflush(stdout);
      }
    }
    if (held > 0) {
      call(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"stop_playback"}})");
      for (auto& w : waiters) w.join();
    }
  }
  std::printf("# load average at end: %s\n", load_average().c_str());
  return 0;
}
