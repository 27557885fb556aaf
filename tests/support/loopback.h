#pragma once
// Loopback sockets for the tests and benchmarks: a listener on a port the
// system picks, a port that is free right now, a connection (POSIX).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace velistra::loopback {

inline sockaddr_in address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// A TCP socket bound to 127.0.0.1:`port` (0: one the system picks), or -1.
// `flags` go with SOCK_STREAM (a listener a child must keep passes 0).
inline int bound_socket(std::uint16_t port, int flags = SOCK_CLOEXEC) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | flags, 0);
  if (fd < 0) return -1;
  const sockaddr_in addr = address(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The port a bound socket has, or 0.
inline std::uint16_t port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

// A listening socket on a port the system picks, which `port` receives; -1
// when there is none.
inline int listener(int backlog, std::uint16_t& port, int flags = SOCK_CLOEXEC) {
  const int fd = bound_socket(0, flags);
  if (fd < 0) return -1;
  port = port_of(fd);
  if (port == 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A port that nothing holds right now, for a program that binds it itself
// (another may take it first: only the kernel's own choice is sure).
inline std::uint16_t free_port() {
  const int fd = bound_socket(0);
  if (fd < 0) return 0;
  const std::uint16_t port = port_of(fd);
  ::close(fd);
  return port;
}

// Whether 127.0.0.1:`port` can be bound right now.
inline bool port_is_free(std::uint16_t port) {
  const int fd = bound_socket(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// A connection to 127.0.0.1:`port` with Nagle off, or -1.
inline int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const sockaddr_in addr = address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace velistra::loopback
