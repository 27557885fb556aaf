/*
 * Answers real HTTP requests over a loopback socket so that client code can be tested without a
 * network. The constructor opens the listener and starts a thread, which polls for a connection,
 * reads one request, records it, asks the matching route for an answer and closes the connection.
 * The test thread shares only the list of recorded requests, under a mutex, and the atomic stop
 * flag with it. The routes are fixed before the thread starts and therefore need no lock.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the HTTP command tests: one thread,
// one connection at a time, "Connection: close" answers from a route table.
#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "support/loopback.h"

namespace velistra::script::testing {

struct HttpExchange {
  std::string method, path, content_type, body;
};
struct HttpAnswer {
  int status = 200;
  std::string content_type = "text/plain";
  std::string body;
  std::string location;  // a redirect target
};

// A listening socket on 127.0.0.1 at a port the system picks.
inline loopback::socket_t listen_on_loopback(int backlog, int& port) {
  // The listener call writes the chosen port here as 16 bits; the caller gets it widened to int.
  std::uint16_t chosen = 0;
  const loopback::socket_t fd = loopback::listener(backlog, chosen);
  port = chosen;
  return fd;
}

class LoopbackHttpServer {
 public:
  using Route = std::function<HttpAnswer(const HttpExchange&)>;
  explicit LoopbackHttpServer(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
    // The socket must exist before the thread starts, since serve() polls it at once. Starting the
    // thread in the body also means that the mutex and the list, declared after thread_, are
    // already built.
    listener_ = listen_on_loopback(16, port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttpServer() { stop(); }
  void stop() {
    // The exchange lets only the first call go on, so the destructor does nothing after an
    // explicit stop().
    if (stopping_.exchange(true)) return;
    // Joined before the socket is closed, so serve() never polls a closed descriptor.
    thread_.join();
    loopback::close_socket(listener_);
  }
  int port() const { return port_; }
  // Returns a copy, which stays valid while the thread records more requests.
  std::vector<HttpExchange> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void serve() {
    while (!stopping_) {
#ifdef _WIN32
      WSAPOLLFD p{listener_, POLLRDNORM, 0};
      if (::WSAPoll(&p, 1, 20) <= 0) continue;
#else
      pollfd p{listener_, POLLIN, 0};
      // The 20 ms limit bounds how long an idle server takes to notice the stop flag.
      if (::poll(&p, 1, 20) <= 0) continue;
#endif
      const loopback::socket_t fd = ::accept(listener_, nullptr, nullptr);
      if (loopback::valid(fd)) handle(fd);
    }
  }
  // The name must be given in lower case. The search runs on a lowered copy, but the value is cut
  // from the original and keeps its case. A missing header gives an empty string.
  static std::string header(const std::string& head, const std::string& name) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto pos = lower.find("\r\n" + name + ":");
    if (pos == std::string::npos) return {};
    // Skips the line break, the name and the colon: for content-length that is 14 + 3 = 17
    // characters.
    std::size_t start = pos + name.size() + 3;
    while (start < head.size() && head[start] == ' ') ++start;
    // The last header has no line break after it, so find() gives npos and substr() takes the
    // rest.
    return head.substr(start, head.find("\r\n", start) - start);
  }
  void handle(loopback::socket_t fd) {
    std::string data;
    char buf[4096];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      // The peer closed or failed before the head was complete: nothing is recorded or answered.
      if (n <= 0) return loopback::close_socket(fd);
      data.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = data.substr(0, head_end);
    const std::string length = header(head, "content-length");
    const std::size_t want = length.empty() ? 0 : std::stoul(length);
    // The 4 is the blank line's CR LF CR LF. A head of 100 bytes with a length of 5 is complete at
    // 109 bytes. If the peer closes earlier, the shorter body is still handled.
    while (data.size() < head_end + 4 + want) {
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
    }
    HttpExchange ex;
    ex.method = head.substr(0, head.find(' '));
    const auto p0 = head.find(' ') + 1;
    // For "GET /a HTTP/1.1" p0 is 4 and the next space is at 6, so the path is "/a". A query
    // string stays in it and has to be part of the route key.
    ex.path = head.substr(p0, head.find(' ', p0) - p0);
    ex.content_type = header(head, "content-type");
    ex.body = data.substr(head_end + 4, want);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer goes out, so a client that has its answer finds its request in
      // seen(). The lock ends before the route runs.
      seen_.push_back(ex);
    }
    HttpAnswer a{404, "text/plain", "no route", ""};
    if (auto it = routes_.find(ex.path); it != routes_.end()) a = it->second(ex);
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: " + a.content_type +
                      "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n";
    if (!a.location.empty()) out += "Location: " + a.location + "\r\n";
    out += "\r\n" + a.body;
#ifdef _WIN32
    ::send(fd, out.data(), static_cast<int>(out.size()), 0);  // Winsock raises no SIGPIPE
#else
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
#endif
    loopback::close_socket(fd);
  }

  std::map<std::string, Route> routes_;
  loopback::socket_t listener_ = loopback::kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<HttpExchange> seen_;
};

}  // namespace velistra::script::testing
