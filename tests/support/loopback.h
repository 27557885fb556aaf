#pragma once
// Loopback sockets for the tests and benchmarks: a listener on a port the
// system picks, a port that is free right now, a connection (POSIX sockets,
// Winsock on Windows).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>

namespace velistra::loopback {

#ifdef _WIN32
using socket_t = SOCKET;
inline constexpr socket_t kNoSocket = INVALID_SOCKET;
// Not handed down to a child process (Winsock's handles are inheritable otherwise).
inline constexpr int kCloseOnExec = 1;
inline void close_socket(socket_t fd) { ::closesocket(fd); }
// Winsock is started once for the whole test program and left running.
inline bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}
inline socket_t tcp_socket(int flags) {
  if (!winsock_ready()) return kNoSocket;
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | (flags & kCloseOnExec ? WSA_FLAG_NO_HANDLE_INHERIT : 0));
}
#else
using socket_t = int;
inline constexpr socket_t kNoSocket = -1;
inline constexpr int kCloseOnExec = SOCK_CLOEXEC;
inline void close_socket(socket_t fd) { ::close(fd); }
inline socket_t tcp_socket(int flags) { return ::socket(AF_INET, SOCK_STREAM | flags, 0); }
#endif

inline bool valid(socket_t fd) { return fd != kNoSocket; }

inline sockaddr_in address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// A TCP socket bound to 127.0.0.1:`port` (0: one the system picks), or
// kNoSocket (-1 on POSIX). `flags` go with SOCK_STREAM (a listener a child
// must keep passes 0).
inline socket_t bound_socket(std::uint16_t port, int flags = kCloseOnExec) {
  const socket_t fd = tcp_socket(flags);
  if (!valid(fd)) return kNoSocket;
#ifdef _WIN32
  // Without it a second bind to a port in use may succeed on Windows.
  BOOL exclusive = TRUE;
  ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
#endif
  const sockaddr_in addr = address(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close_socket(fd);
    return kNoSocket;
  }
  return fd;
}

// The port a bound socket has, or 0.
inline std::uint16_t port_of(socket_t fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

// A listening socket on a port the system picks, which `port` receives;
// kNoSocket when there is none.
inline socket_t listener(int backlog, std::uint16_t& port, int flags = kCloseOnExec) {
  const socket_t fd = bound_socket(0, flags);
  if (!valid(fd)) return kNoSocket;
  port = port_of(fd);
  if (port == 0 || ::listen(fd, backlog) != 0) {
    close_socket(fd);
    return kNoSocket;
  }
  return fd;
}

// A port that nothing holds right now, for a program that binds it itself
// (another may take it first: only the kernel's own choice is sure).
inline std::uint16_t free_port() {
  const socket_t fd = bound_socket(0);
  if (!valid(fd)) return 0;
  const std::uint16_t port = port_of(fd);
  close_socket(fd);
  return port;
}

// Whether 127.0.0.1:`port` can be bound right now.
inline bool port_is_free(std::uint16_t port) {
  const socket_t fd = bound_socket(port);
  if (valid(fd)) close_socket(fd);
  return valid(fd);
}

// A connection to 127.0.0.1:`port` with Nagle off, or kNoSocket.
inline socket_t connect_to(std::uint16_t port) {
  const socket_t fd = tcp_socket(kCloseOnExec);
  if (!valid(fd)) return kNoSocket;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  const sockaddr_in addr = address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close_socket(fd);
    return kNoSocket;
  }
  return fd;
}

}  // namespace velistra::loopback
