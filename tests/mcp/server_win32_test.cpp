// The MCP server on Winsock, spoken to with plain sockets: it answers over
// loopback, holds its port alone, and knows the user at either end of a
// loopback connection.
#include <winsock2.h>
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/diag.h"
#include "mcp/test_program.h"
#include "core/os/peer.h"
#include "mcp/server.h"
#include "support/loopback.h"

namespace velistra::mcp {
namespace {

using os::listener_uid;
using os::loopback_peer_uid;
using os::user_name;

constexpr const char* kToken = "11111111-2222-4333-8444-555555555555";

// One request on a connection of its own; the whole answer, read until the server closes.
std::string exchange(std::uint16_t port, const std::string& request) {
  const loopback::socket_t fd = loopback::connect_to(port);
  // An empty answer stands for a failed connection. It starts with no status line, so a caller
  // expecting a 200 fails and prints nothing after it.
  if (!loopback::valid(fd)) return {};
  const DWORD wait_ms = 10000;  // a server that never answers fails the test instead of hanging it
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
  ::send(fd, request.data(), static_cast<int>(request.size()), 0);
  std::string answer;
  char buf[4096];
  // recv gives 0 when the server closes and a negative value on an error or when the wait runs
  // out. Both end the loop, and whatever arrived before then is still returned.
  for (int n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  loopback::close_socket(fd);
  return answer;
}

std::string post(const std::string& body) {
  // "Connection: close" matters here: exchange reads until the server closes, so a connection kept
  // alive would hold it until its receive timeout. Content-Length counts the bytes of the body, so
  // {} gives 2.
  return fmt::format(
      "POST /mcp?token={} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Accept: application/json, text/event-stream\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}",
      kToken, body.size(), body);
}

// The user running this process as SID text, the form the peer lookups are compared with. Any
// failure gives an empty string.
std::string current_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // With no buffer this call fails on purpose and only writes the number of bytes needed into
  // size.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string info(size, '\0');
  std::string out;
  wchar_t* text = nullptr;
  // The Sid pointer in TOKEN_USER points into info itself, so the buffer must outlive the
  // conversion.
  if (GetTokenInformation(token, TokenUser, info.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text)) {
    // SID text is plain ASCII, such as S-1-5-18, so narrowing each character loses nothing.
    for (const wchar_t* p = text; *p; ++p) out.push_back(static_cast<char>(*p));
    LocalFree(text);
  }
  CloseHandle(token);
  return out;
}

// Runs one server per test on a thread of its own, while the test body acts as the client from the
// main thread.
class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options;
    // Port 0 lets the system pick a free port, which the tests then read from server->port().
    options.port = 0;
    options.check_token = [](std::string_view p) { return p == kToken; };
    server = std::make_unique<McpServer>(&program.app, options);
    auto port = server->bind();
    ASSERT_TRUE(port) << port.error().message;
    // Started only after bind has succeeded, so the port is settled before the test body asks for
    // it.
    thread = std::thread([this] { server->serve(); });
  }
  void TearDown() override {
    // stop has to come before join, which waits for serve to return.
    server->stop();
    thread.join();
  }

  // Declared before server, which holds a pointer to program.app: members are destroyed in reverse
  // order, so the server goes first.
  velistra::mcp::testing::TestProgram program;
  std::unique_ptr<McpServer> server;
  std::thread thread;
};

TEST_F(Server, AnswersOverLoopback) {
  const std::string answer = exchange(
      server->port(), post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
                           R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_NE(answer.find("\"protocolVersion\""), std::string::npos) << answer;
  // Same path and a valid Content-Length, but a token that check_token turns down. Only a 200 is
  // ruled out; the exact refusal is left open.
  const std::string refused = exchange(server->port(),
                                       "POST /mcp?token=wrong HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                       "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
  EXPECT_FALSE(refused.starts_with("HTTP/1.1 200")) << refused;
}

TEST_F(Server, ASecondServerCannotShareThePort) {
  ServerOptions options;
  options.port = server->port();
  McpServer second(&program.app, options);
  auto bound = second.bind();
  ASSERT_FALSE(bound);
  // The system's own text for the socket's code, not the C runtime's guess.
  EXPECT_EQ(bound.error().message.find("Unknown error"), std::string::npos) << bound.error().message;
  // 10048 is WSAEADDRINUSE, Winsock's code for an address already in use.
  EXPECT_NE(bound.error().message.find("(os error 10048)"), std::string::npos) << bound.error().message;
  // The failed bind must leave the first server working on its port.
  const std::string answer = exchange(server->port(), post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
}

TEST(Peer, TheUserAtEitherEndOfALoopbackConnection) {
  std::uint16_t port = 0;
  const loopback::socket_t listener = loopback::listener(4, port);
  ASSERT_TRUE(loopback::valid(listener));
  const loopback::socket_t client = loopback::connect_to(port);
  ASSERT_TRUE(loopback::valid(client));
  // The system completes the client's connect through the listen backlog, so one thread can
  // connect first and accept afterwards without blocking.
  const loopback::socket_t accepted = ::accept(listener, nullptr, nullptr);
  const std::string sid = current_sid();
  ASSERT_FALSE(sid.empty());

  // Wine's table names no process for any socket: the peer is then
  // unknown, as an unknown peer is on Linux.
  const auto peer = loopback_peer_uid(htonl(INADDR_LOOPBACK), loopback::port_of(client), port);
  if (peer) {
    // This process holds both ends of the connection, so the peer and the listener must both be
    // its own user.
    EXPECT_EQ(*peer, sid);
  }
  const auto holder = listener_uid(port, os::AddressFamily::ipv4);
  if (holder) {
    EXPECT_EQ(*holder, sid);
  }
  EXPECT_FALSE(loopback_peer_uid(htonl(INADDR_LOOPBACK), 1, port));  // no such connection
  // The account's name, not its number.
  wchar_t name[256];
  DWORD size = 256;
  ASSERT_TRUE(GetUserNameW(name, &size));
  std::string expected;
  for (const wchar_t* p = name; *p; ++p) expected.push_back(static_cast<char>(*p));
  EXPECT_EQ(user_name(sid), expected);
  // Text that is no SID comes back unchanged.
  EXPECT_EQ(user_name("not a sid"), "not a sid");
  loopback::close_socket(accepted);
  loopback::close_socket(client);
  loopback::close_socket(listener);
}

// The same over [::1]: Wine's table may again name no process, and the
// test then shows only that nothing wrong is named.
TEST(Peer, TheUserAtEitherEndOfAnIpv6LoopbackConnection) {
  // Winsock must be started before the direct ::socket calls below.
  ASSERT_TRUE(loopback::winsock_ready());
  const SOCKET listener = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  // Zeroed, so the port is 0 and the system chooses one at bind.
  sockaddr_in6 at{};
  at.sin6_family = AF_INET6;
  at.sin6_addr.s6_addr[15] = 1;  // ::1
  int len = sizeof at;
  // The steps run in order and stop at the first failure. getsockname then overwrites at with the
  // chosen port, which makes it the address the client connects to.
  if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0)
    GTEST_SKIP() << "no IPv6 loopback here";
  const std::uint16_t port = ntohs(at.sin6_port);
  const SOCKET client = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const SOCKET accepted = ::accept(listener, nullptr, nullptr);
  sockaddr_in6 mine{};
  // getsockname reads len as the buffer's size and writes the used size back, so it is set again
  // before each use.
  len = sizeof mine;
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&mine), &len), 0);
  os::Ipv6Address address{};
  std::memcpy(address.data(), &at.sin6_addr, address.size());
  const std::string sid = current_sid();

  // The client's own port, picked by the system at connect, tells this connection from others to
  // the same listener.
  const auto peer = loopback_peer_uid(address, ntohs(mine.sin6_port), port);
  if (peer) {
    EXPECT_EQ(*peer, sid);
  }
  const auto holder = listener_uid(port, os::AddressFamily::ipv6);
  if (holder) {
    EXPECT_EQ(*holder, sid);
  }
  EXPECT_FALSE(loopback_peer_uid(address, 1, port));  // no such connection
  // The SID checks are skipped when a lookup names nobody, so this line shows whether a pass
  // really compared them.
  std::printf("[::1] peer %s, listener %s\n", peer ? "named" : "not named by this system",
              holder ? "named" : "not named by this system");
  ::closesocket(accepted);
  ::closesocket(client);
  ::closesocket(listener);
}

}  // namespace
}  // namespace velistra::mcp
