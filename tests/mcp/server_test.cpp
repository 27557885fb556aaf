// The endpoint over real HTTP on an ephemeral loopback port.
#include <gtest/gtest.h>
#include <httplib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/diag.h"
#include "mcp/rpc.h"
#include "storage/json/content.h"
#include "mcp/server.h"
#include "mcp/test_program.h"
#include "mcp/tools_difference.h"
#include "support/loopback.h"

using namespace velistra::mcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The one token check_token accepts. Tests derive wrong ones from its 36 characters by cutting one
// off or adding one, and an escaped one from its first hyphen, at index 8.
constexpr const char* kToken = "11111111-2222-4333-8444-555555555555";

// Binary mode keeps line ends as they are stored, which a byte comparison needs. A file that
// cannot be opened gives an empty text, so callers check for that.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the real server on a thread of its own and talks to it over loopback. Derived fixtures
// change the limits through configure, which is called before the server is made. The members are
// ordered for teardown: the server goes before the program it points into.
class Endpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options;
    // Port 0 lets the system pick a free one, so tests running side by side do not collide. The
    // port really bound comes back from bind.
    options.port = 0;
    options.threads = 8;
    // The rate limiter reads this value instead of real time. The window moves when a test moves
    // now, so limits can be reached and passed without sleeping.
    options.rate_clock = [this] { return now; };
    options.check_token = [](std::string_view p) { return p == kToken; };
    // The defaults are set first, so a derived fixture can override them, and the server is made
    // afterwards from the result.
    configure(options);
    server = std::make_unique<McpServer>(&program.app, options);
    // Binding happens here rather than on the serving thread, so the port is known and clients can
    // connect before serve has begun.
    auto port = server->bind();
    ASSERT_TRUE(port) << port.error().message;
    thread = std::thread([this] { server->serve(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", *port);
    // Long enough for the slow cases, yet a server that does not answer fails the test instead of
    // hanging it.
    client->set_read_timeout(30, 0);
  }
  virtual void configure(ServerOptions&) {}
  void TearDown() override {
    // serve returns once stop is called, and the join has to follow before the members go:
    // destroying a thread that is still joinable ends the process.
    server->stop();
    thread.join();
  }
  // The default carries the right token; an empty text gives "/mcp?token=", a token that is
  // present but empty.
  std::string mcp(const std::string& token = kToken) { return "/mcp?token=" + token; }
  // The origin a page served from this very port would have. The port is known only after bind, so
  // the text is built on demand.
  std::string own_origin(const std::string& host_name) {
    return "http://" + host_name + ":" + std::to_string(server->port());
  }
  // An empty path stands for the one with the right token. Tests that want no token pass "/mcp"
  // themselves.
  httplib::Result post(const std::string& body, const std::string& path = "") {
    return client->Post(path.empty() ? mcp() : path, body, "application/json");
  }
  json call(const std::string& tool, const json& args = json::object()) {
    auto r = post(
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", args}}}}
            .dump());
    EXPECT_TRUE(r);
    return json::parse(r->body);
  }

  Clock::time_point now{};
  RateLimiter limiter{[this] { return now; }};
  // Declared before the server, which holds a pointer to its app, so it is destroyed after it.
  velistra::mcp::testing::TestProgram program;
  std::unique_ptr<McpServer> server;
  std::unique_ptr<httplib::Client> client;
  std::thread thread;
};

// A bare TCP client, for what an HTTP client library would hide: one
// connection kept for many requests, half-sent heads, floods.
class RawClient {
 public:
  // A failed connect does not throw; it shows in connected(), which lets a test probe whether an
  // address family is available at all.
  explicit RawClient(std::uint16_t port, int family = AF_INET) {
    if (family == AF_INET6) {
      fd_ = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_addr = in6addr_loopback;
      addr.sin6_port = htons(port);
      connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
      return;
    }
    fd_ = velistra::loopback::tcp_socket(0);
    const sockaddr_in addr = velistra::loopback::address(port);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() {
    if (velistra::loopback::valid(fd_)) velistra::loopback::close_socket(fd_);
  }
  // The destructor closes the socket, so a copy would close the same descriptor twice, and by then
  // it might belong to another connection.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool connected() const { return connected_; }
  // A send may take a part of the bytes, so the rest goes round again. MSG_NOSIGNAL makes a
  // connection closed by the server an ordinary false; without it SIGPIPE would end the whole test
  // program.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
      const auto n = ::send(fd_, bytes.data(), static_cast<int>(bytes.size()), 0);
#else
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // One answer (head and Content-Length body), or "" when the connection
  // ends or nothing comes within `timeout`.
  std::string answer(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // The deadline is fixed once for the whole answer, so bytes that trickle in do not prolong the
    // wait.
    const auto end = Clock::now() + timeout;
    while (true) {
      const std::size_t head_end = buffer_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t length = 0;
        const std::size_t cl = buffer_.find("Content-Length: ");
        // The field counts only if it stands before the end of the head, so the same words in a
        // body are not mistaken for it. 16 is the length of "Content-Length: ", and stoul stops at
        // the carriage return. Without the field the body is taken as empty.
        if (cl != std::string::npos && cl < head_end) length = std::stoul(buffer_.substr(cl + 16));
        // With the head ending at 100 and a length of 34, the answer is 100 + 4 + 34 = 138 bytes,
        // the 4 being the blank line. Whatever follows stays in buffer_ for the next call, which
        // is how answers sent back to back are told apart.
        if (buffer_.size() >= head_end + 4 + length) {
          std::string out = buffer_.substr(0, head_end + 4 + length);
          buffer_.erase(0, out.size());
          return out;
        }
      }
      if (!wait_readable(end)) return "";
      char chunk[65536];
      const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Whether the server ended the connection within `timeout`.
  bool closed_by_server(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    // Bytes still on their way are read and thrown away, since the end of the connection comes
    // after them. A reset counts as closed just as an orderly end does. Because it discards data,
    // this is called once the answer has been taken.
    while (wait_readable(end)) {
      char chunk[65536];
      const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  bool wait_readable(Clock::time_point end) {
    // Turns the fixed end into the time still left. Zero or less returns at once: a negative
    // timeout would make poll wait without end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
#ifdef _WIN32
    WSAPOLLFD p{fd_, POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, static_cast<int>(left)) > 0;
#else
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(left)) > 0;
#endif
  }
  velistra::loopback::socket_t fd_ = velistra::loopback::kNoSocket;
  bool connected_ = false;
  // Bytes received but not yet handed out. One recv may bring several answers or a piece of one.
  std::string buffer_;
};

// The length is computed from the body, so the request is well formed whatever the body holds.
// Each extra header has to bring its own "\r\n", because the Content-Length field follows directly
// after them.
std::string post_bytes(const std::string& body, const std::string& extra_headers = "") {
  return "POST /mcp?token=" + std::string(kToken) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The ping and its exact answer, byte for byte: compact JSON with the id at the end. Tests compare
// whole bodies with it, so a change of key order or spacing shows.
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPingAnswer = R"({"jsonrpc":"2.0","result":{},"id":1})";

#ifdef _WIN32
// The name of the user this test runs as.
std::string current_user() {
  wchar_t name[256];
  DWORD size = 256;
  if (!::GetUserNameW(name, &size)) return "?";
  // The count includes the closing null because the length is given as -1. A name of 3 letters
  // gives 4, and the string gets 3 characters; the second call then writes its null onto the
  // string's own terminator.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, name, -1, out.data(), n, nullptr, nullptr);
  return out;
}
#else
// An ID without an entry in the user database is shown as a number, such as "uid 1234".
std::string user_of(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw ? pw->pw_name : "uid " + std::to_string(uid);
}
std::string current_user() { return user_of(::geteuid()); }
#endif

// A text without the end of a head, such as the empty answer of a timeout, gives an empty body, so
// the comparison fails instead of reading out of range.
std::string body_of(const std::string& answer) {
  const std::size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

std::string wait_call(int timeout_ms) {
  // The text opens three objects, and the three closing braces end arguments, params and the
  // request. For 60000 it ends in "timeout_ms":60000}}}.
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait_for_completion","arguments":{"timeout_ms":)" +
         std::to_string(timeout_ms) + "}}}";
}

// Chunk sizes in HTTP are written in hex without a prefix, so 35 bytes become "23".
std::string fmt_hex(std::size_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%zx", n);
  return buf;
}

// One row of the refusal table. A row gives the start of the body rather than the whole, since
// parser messages go on with details that are not fixed here.
struct HttpCase {
  const char* what;
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string content_type;  // empty: none
  std::string body;
  int status;
  std::string body_prefix;  // empty: body must be empty
};

}  // namespace

TEST_F(Endpoint, RefusalsInOrder) {
  const std::string ok = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  std::string at_limit = ok;
  // Spaces after the JSON value are still valid, so the padded ping parses and is exactly as long
  // as allowed. One more space makes it too large without changing anything else.
  at_limit.resize(kMaxBodyBytes, ' ');
  std::string over_limit = at_limit + " ";
  std::vector<HttpCase> cases = {
      {"other path", "POST", "/", {}, "application/json", ok, 404, ""},
      {"other path with a huge body", "POST", "/x", {}, "application/json", over_limit, 404, ""},
      {"GET is not allowed", "GET", "/mcp", {}, "", "", 405, ""},
      {"DELETE is not allowed", "DELETE", "/mcp", {}, "", "", 405, ""},
      {"foreign Host", "POST", "/mcp", {{"Host", "evil.example:80"}}, "application/json", ok, 403, "Forbidden"},
      {"foreign Origin", "POST", "/mcp", {{"Origin", "http://evil.example"}}, "application/json", ok, 403, "Forbidden"},
      {"Origin with another port",
       "POST",
       "/mcp",
       {{"Origin", "http://localhost:3000"}},
       "application/json",
       ok,
       403,
       "Forbidden"},
      {"Origin of the server itself",
       "POST",
       "/mcp",
       {{"Origin", own_origin("127.0.0.1")}},
       "application/json",
       ok,
       200,
       R"({"jsonrpc":"2.0","result":{})"},
      {"Origin of the server itself by name",
       "POST",
       "/mcp",
       {{"Origin", own_origin("localhost")}},
       "application/json",
       ok,
       200,
       R"({"jsonrpc":"2.0","result":{})"},
      {"own origin over https",
       "POST",
       "/mcp",
       {{"Origin", "https://" + own_origin("localhost").substr(7)}},
       "application/json",
       ok,
       403,
       "Forbidden"},
      // A stray "%" stays as it is, as form decoding has it; only a second token is unreadable.
      {"stray escapes are no refusal",
       "POST",
       "/mcp?x=%zz&y=100%&token=%e3%81",
       {},
       "application/json",
       ok,
       200,
       R"({"jsonrpc":"2.0","result":{})"},
      {"two tokens",
       "POST",
       "/mcp?token=a&token=b",
       {},
       "application/json",
       ok,
       400,
       "Failed to deserialize query string: "},
      {"no content type", "POST", "/mcp", {}, "", ok, 415, "Expected request with `Content-Type: application/json`"},
      {"text/plain",
       "POST",
       "/mcp",
       {},
       "text/plain",
       ok,
       415,
       "Expected request with `Content-Type: application/json`"},
      {"body one byte over 2 MiB",
       "POST",
       mcp(),
       {},
       "application/json",
       over_limit,
       413,
       "Failed to buffer the request body: length limit exceeded"},
      {"not JSON", "POST", "/mcp", {}, "application/json", "{", 400, "Failed to parse the request body as JSON: "},
      {"duplicate key",
       "POST",
       "/mcp",
       {},
       "application/json",
       R"({"jsonrpc":"2.0","method":"ping","method":"ping"})",
       422,
       "Failed to deserialize the JSON body into the target type: "},
      {"batch",
       "POST",
       "/mcp",
       {},
       "application/json",
       "[" + ok + "]",
       422,
       "Failed to deserialize the JSON body into the target type: "},
      {"missing method",
       "POST",
       "/mcp",
       {},
       "application/json",
       R"({"jsonrpc":"2.0"})",
       422,
       "Failed to deserialize the JSON body into the target type: missing field `method`"},
      {"method not a text",
       "POST",
       "/mcp",
       {},
       "application/json",
       R"({"jsonrpc":"2.0","method":5})",
       422,
       "Failed to deserialize the JSON body into the target type: "},
      {"a number",
       "POST",
       "/mcp",
       {},
       "application/json",
       "5",
       422,
       "Failed to deserialize the JSON body into the target type: "},
      // Precedence: each refusal wins over every later one.
      {"Host before Origin and media type",
       "POST",
       "/mcp",
       {{"Host", "evil.example"}, {"Origin", "http://evil.example"}},
       "text/plain",
       "{",
       403,
       "Forbidden: Host"},
      {"Origin before query",
       "POST",
       "/mcp?token=a&token=b",
       {{"Origin", "http://evil.example"}},
       "text/plain",
       "{",
       403,
       "Forbidden: cross-origin"},
      {"query before media type",
       "POST",
       "/mcp?token=a&token=b",
       {},
       "text/plain",
       "{",
       400,
       "Failed to deserialize query string: "},
      {"media type before size", "POST", "/mcp?token=wrong", {}, "text/plain", over_limit, 415, "Expected request"},
      {"size before syntax",
       "POST",
       mcp(),
       {},
       "application/json",
       "{" + over_limit,
       413,
       "Failed to buffer the request body: "},
      {"syntax before shape", "POST", "/mcp", {}, "application/json", "[1,", 400, "Failed to parse the request body"},
      {"body of exactly 2 MiB",
       "POST",
       mcp(),
       {},
       "application/json",
       at_limit,
       200,
       R"({"jsonrpc":"2.0","result":{})"},
      // Without the token only the small handshake is read.
      {"large body without the token",
       "POST",
       "/mcp?token=wrong",
       {},
       "application/json",
       at_limit,
       200,
       R"({"jsonrpc":"2.0","error":{"code":-32001,"message":"認証エラー: URLに ?token=<token> パラメータが必要です。velistraの設定画面でトークンを確認してください。"},"id":null})"},
      {"json with charset", "POST", "/mcp", {}, "application/json; charset=utf-8", ok, 200, R"({"jsonrpc":"2.0")"},
      {"+json type", "POST", "/mcp", {}, "application/vnd.x+json", ok, 200, R"({"jsonrpc":"2.0")"},
      {"allowed Origin",
       "POST",
       "/mcp",
       {{"Origin", "http://127.0.0.1"}},
       "application/json",
       ok,
       200,
       R"({"jsonrpc")"},
      {"shell Origin",
       "POST",
       "/mcp",
       {{"Origin", std::string(kShellOrigin)}},
       "application/json",
       ok,
       200,
       R"({"jsonrpc")"},
      {"Host localhost without port",
       "POST",
       "/mcp",
       {{"Host", "localhost"}},
       "application/json",
       ok,
       200,
       R"({"jsonrpc")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The request is put together by hand because the table mixes methods, a forged Host and
    // missing content types, which the client's Post helper would not let through in one form.
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.headers = c.headers;
    req.body = c.body;
    if (!c.content_type.empty()) req.set_header("Content-Type", c.content_type);
    auto r = client->send(req);
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, c.status);
    // An empty prefix asks for an empty body. starts_with alone would accept anything for it.
    if (c.body_prefix.empty()) {
      EXPECT_EQ(r->body, "");
    } else {
      EXPECT_TRUE(r->body.starts_with(c.body_prefix)) << r->body.substr(0, 200);
    }
    // A refused method has to say which one is allowed.
    if (c.status == 405) {
      EXPECT_EQ(r->get_header_value("Allow"), "POST");
    }
    // Refusals with a text are plain text. Answers with status 200 carry JSON, even when it holds
    // an error, and are left out here.
    if (c.status != 200 && !c.body_prefix.empty() && c.status != 404) {
      EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

TEST_F(Endpoint, ChunkedBodyOverTheLimitIsRefused) {
  std::size_t sent = 0;
  const std::string piece(64 * 1024, ' ');
  // A content provider without a length makes the client send chunks, so there is no
  // Content-Length to refuse at the head. The server has to count the body as it arrives.
  auto r = client->Post(
      mcp(),
      [&](std::size_t, httplib::DataSink& sink) {
        // sent is 0 in the first call alone, so the JSON opens the body once and spaces follow.
        if (sent == 0) {
          sink.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}", 41);
        }
        // Sends well past the limit before it ends the body. With a limit of 2 MiB, or 32 pieces
        // of 64 KiB, sending goes on while sent is at most 33 pieces, so it stops after the 34th.
        if (sent > kMaxBodyBytes + piece.size()) {
          sink.done();
          return true;
        }
        sink.write(piece.data(), piece.size());
        sent += piece.size();
        return true;
      },
      "application/json");
  // The server may close the connection while the client still sends.
  if (r) {
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(r->body, "Failed to buffer the request body: length limit exceeded");
  }
  // The server goes on serving.
  auto after = post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  // The answer to a fresh request shows that the refusal cost a connection at most, not the
  // server.
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, R"({"jsonrpc":"2.0","result":{},"id":2})");
}

TEST_F(Endpoint, PreflightAndCorsHeaders) {
  // A preflight from an allowed origin is answered with that origin, not with a star, and names
  // the one method.
  auto allowed = client->Options("/mcp", {{"Origin", "http://localhost"}, {"Access-Control-Request-Method", "POST"}});
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 200);
  EXPECT_EQ(allowed->body, "");
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), "http://localhost");
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Methods"), "POST");
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Headers"), "*");

  // A foreign origin is not refused with an error status. The missing allow header is the refusal:
  // a browser then withholds the real request from the page.
  auto foreign = client->Options("/mcp", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 200);
  EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));

  // This variable hides the fixture's post helper, so the client is called directly here and
  // below.
  auto post = client->Post(mcp(), {{"Origin", "http://localhost"}}, R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                           "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->get_header_value("Access-Control-Allow-Origin"), "http://localhost");
  EXPECT_EQ(post->get_header_value("Content-Type"), "application/json");

  // The policy adds its header to every answer, refusals included.
  struct Case {
    std::string method, path, content_type;
    int status;
  };
  const std::vector<Case> cases = {
      {"GET", "/mcp", "", 405},
      {"POST", "/", "application/json", 404},
      {"GET", "/other", "", 404},
      {"POST", "/mcp", "text/plain", 415},
  };
  // A browser hides an answer without this header from the page, even its status. The refusals
  // need it too, so that an allowed page can tell a 404 from a 415.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.set_header("Origin", "http://127.0.0.1");
    if (!c.content_type.empty()) {
      req.set_header("Content-Type", c.content_type);
      req.body = "{}";
    }
    auto r = client->send(req);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1");
  }
}

// The whole body is compared. RPC errors come with HTTP status 200 as well, so the status alone
// says nothing about the call.
TEST_F(Endpoint, EnvelopeEchoesIdAndAnswersHandshake) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // The id comes back unchanged, whatever JSON it is: text, fraction, object, list or null. A
  // request may also be a list in the order jsonrpc, method, params, id, so the 9 in
  // ["2.0","ping",null,9] is the id. Params of null count as missing, while an empty list counts
  // as given but without a tool name. An empty tool name is still a name and ends as an unknown
  // tool.
  std::vector<Case> cases = {
      {R"({"jsonrpc":"1.0","id":"a","method":"initialize","params":{"protocolVersion":"x"}})",
       R"({"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"velistra","version":"0.5.0"}},"id":"a"})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","result":{},"id":7})"},
      {R"({"jsonrpc":"2.0","id":-3.5,"method":"ping"})", R"({"jsonrpc":"2.0","result":{},"id":-3.5})"},
      {R"({"jsonrpc":"2.0","id":{"b":[1,2]},"method":"ping"})", R"({"jsonrpc":"2.0","result":{},"id":{"b":[1,2]}})"},
      {R"({"jsonrpc":"2.0","id":[true],"method":"ping"})", R"({"jsonrpc":"2.0","result":{},"id":[true]})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","result":{},"id":null})"},
      {R"(["2.0","ping",null,9])", R"({"jsonrpc":"2.0","result":{},"id":9})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"Ping"})",
       R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"Unknown method: Ping"},"id":1})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":null})",
       R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"params is required"},"id":1})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[]})",
       R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"tool name is required"},"id":1})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":5}})",
       R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"tool name is required"},"id":1})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":""}})",
       R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"Unknown tool: "},"id":1})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_script","arguments":null}})",
       R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"name_or_id required"},"id":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = post(c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, c.expected);
  }
}

TEST_F(Endpoint, NotificationIsAcceptedWithoutBody) {
  // No id at all makes this a notification, which gets 202 and nothing to parse. It is part of the
  // handshake, so it passes without the token.
  auto r = post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "/mcp");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 202);
  EXPECT_EQ(r->body, "");
  // An id that is null is still an id: the message is a request and gets a full answer with the
  // null echoed.
  auto with_null_id = post(R"({"jsonrpc":"2.0","id":null,"method":"notifications/initialized"})");
  ASSERT_TRUE(with_null_id);
  EXPECT_EQ(with_null_id->status, 200);
  EXPECT_EQ(with_null_id->body, R"({"jsonrpc":"2.0","result":{},"id":null})");
}

TEST_F(Endpoint, TokenGuardsEverythingButTheHandshake) {
  const std::string auth_error =
      R"({"jsonrpc":"2.0","error":{"code":-32001,"message":"認証エラー: URLに ?token=<token> パラメータが必要です。velistraの設定画面でトークンを確認してください。"},"id":1})";
  const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  // The ways to miss the token: none, empty, a wrong one, one character too many, the first 35 of
  // its 36 characters, and the right one under a key with a capital T. They get the same answer,
  // so nothing hints at how close a guess was.
  for (std::string path : {std::string("/mcp"), mcp(""), mcp("wrong"), mcp(std::string(kToken) + "x"),
                           mcp(std::string(kToken).substr(0, 35)), std::string("/mcp?Token=") + kToken}) {
    SCOPED_TRACE(path);
    auto r = post(list, path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, auth_error);
  }
  // An unknown method without the token gets the token error and not "Unknown method", so the
  // token is checked before the method is looked up.
  auto unknown = post(R"({"jsonrpc":"2.0","id":1,"method":"nope"})", mcp("wrong"));
  EXPECT_EQ(unknown->body, auth_error);
  auto handshake = post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "/mcp?token=wrong");
  EXPECT_EQ(handshake->body, R"({"jsonrpc":"2.0","result":{},"id":1})");
  // The token is found wherever it stands in the query, here as the second parameter.
  auto right = post(list, "/mcp?other=1&token=" + std::string(kToken));
  EXPECT_TRUE(right->body.starts_with(R"({"jsonrpc":"2.0","result":{"tools":[)"));
  // Escapes are decoded; a stray "%" in another parameter is no obstacle.
  std::string escaped = kToken;
  // Index 8 is the first hyphen, so the token starts 11111111%2d2222 and matches only after
  // decoding.
  escaped.replace(8, 1, "%2d");
  auto decoded = post(list, "/mcp?other=100%&token=" + escaped);
  EXPECT_TRUE(decoded->body.starts_with(R"({"jsonrpc":"2.0","result":{"tools":[)")) << decoded->body;
}

TEST_F(Endpoint, RateLimitOnInjectedClock) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // The clock stands still, so these hundred pings fall into one window and fill it exactly.
  for (int i = 0; i < 100; ++i) {
    auto r = post(ping, "/mcp");
    ASSERT_EQ(r->body, R"({"jsonrpc":"2.0","result":{},"id":1})") << i;
  }
  // The 101st is over the limit. It is refused inside the RPC answer with status 200, and its id
  // is still echoed.
  auto refused = post(ping, "/mcp");
  EXPECT_EQ(refused->status, 200);
  EXPECT_EQ(
      refused->body,
      R"({"jsonrpc":"2.0","error":{"code":-32029,"message":"レート制限超過: リクエストが多すぎます。しばらくしてからリトライしてください。"},"id":1})");
  // Tool methods are not rate limited.
  EXPECT_TRUE(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")->body.find("result") != std::string::npos);
  // One second on, the window is open again. The time is set rather than waited for, so the result
  // does not depend on the speed of the machine.
  now += std::chrono::seconds(1);
  EXPECT_EQ(post(ping, "/mcp")->body, R"({"jsonrpc":"2.0","result":{},"id":1})");
}

TEST_F(Endpoint, ToolsListGoldenBytes) {
  const std::string golden = read_file(std::string(VELISTRA_MCP_GOLDEN) + "/tools_list_result.json");
  // A wrong path gives an empty text. Without this check the failure would look like a difference
  // in the tool list.
  ASSERT_FALSE(golden.empty());
  // The stored file holds the result alone, so the envelope with the id is put around it.
  const std::string expected = R"({"jsonrpc":"2.0","result":)" + golden + R"(,"id":1})";
  auto first = post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"x"}})");
  auto second = post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  // Both requests have to give the same list, so params such as a cursor do not change it. An
  // empty difference means equal.
  for (const auto* answer : {&first, &second})
    if (const std::string d = velistra::mcp::testing::tools_difference((*answer)->body, expected); !d.empty())
      ADD_FAILURE() << "tools/list differs from golden/tools_list_result.json:\n" << d;
}

TEST_F(Endpoint, ManyRequestsOnOneKeptAliveConnection) {
  RawClient c(server->port());
  ASSERT_TRUE(c.connected());
  // 300 requests are far more than a small cap per connection would let through. The missing
  // "Connection: close" shows that the server means to keep the connection.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(c.send(post_bytes(kPing)));
    const std::string a = c.answer();
    ASSERT_TRUE(a.starts_with("HTTP/1.1 200 ")) << i << ": " << a;
    ASSERT_EQ(a.find("Connection: close"), std::string::npos) << i;
    ASSERT_EQ(body_of(a), kPingAnswer) << i;
    // 20 ms a ping makes 50 a second, half of the 100 the window admits. Without the step the
    // 101st ping would be refused.
    now += std::chrono::milliseconds(20);  // stay inside the handshake rate limit
  }
  // Requests sent back to back in one write are answered in order.
  std::string batch;
  // The ids 0 to 4 are what tells the answers apart, as the bodies are otherwise alike. They go
  // out in one write, so the server has several requests in its buffer at once.
  for (int i = 0; i < 5; ++i)
    batch += post_bytes(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                        R"(,"method":"tools/call","params":{"name":"get_status"}})");
  ASSERT_TRUE(c.send(batch));
  // answer() takes one reply and keeps the rest, so the order seen here is the order in which the
  // server wrote them.
  for (int i = 0; i < 5; ++i) {
    const std::string a = body_of(c.answer());
    EXPECT_TRUE(a.ends_with(",\"id\":" + std::to_string(i) + "}")) << a;
  }
}

TEST_F(Endpoint, AnsweredWhileOthersHoldIdleAndHalfSentConnections) {
  std::vector<std::unique_ptr<RawClient>> idle;
  // 200 open connections against 8 tool threads: a server that tied a thread to each connection
  // would have none left for the request below.
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  // Half-sent heads, as a slow client leaves them.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(idle[i]->send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: 1\r\n"));
  // The bound of 2 seconds lies far below the 10 second deadline for heads, so an answer that came
  // only after the stalled clients were cut off would fail.
  const auto start = Clock::now();
  auto r = post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

// A burst of new clients, more than the share of connections without the
// token, that send only once all are connected: none is closed before its
// request arrives, and every one is answered.
TEST_F(Endpoint, ABurstOfNewClientsIsAnsweredInFull) {
  // The clients are kept in a vector so that they stay connected together; a client that went out
  // of scope would free its place.
  std::vector<std::unique_ptr<RawClient>> burst;
  for (int i = 0; i < 200; ++i) {
    burst.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(burst.back()->connected()) << i;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server accepts what it will
  // A tool call: the handshake's rate window would cut a burst of pings short.
  const std::string call = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_status"}})";
  for (auto& c : burst) ASSERT_TRUE(c->send(post_bytes(call)));
  int answered = 0;
  for (auto& c : burst) {
    const std::string a = c->answer();
    // Status 200 is not enough, because errors about the token or the rate come with it too. The
    // body must hold a result to be counted.
    answered += a.starts_with("HTTP/1.1 200 ") && body_of(a).find(R"("result")") != std::string::npos;
  }
  EXPECT_EQ(answered, 200);
}

TEST_F(Endpoint, OversizedHeadsAreRefusedAndTheServerGoesOn) {
  struct Case {
    const char* what;
    std::string head;
  };
  // Each input breaks a limit without completing its head: there is no blank line at the end, so
  // the server has to refuse while it is still reading.
  const std::vector<Case> cases = {
      {"too many fields", "POST /mcp HTTP/1.1\r\n" +
                              [] {
                                std::string f;
                                // One more line than the limit shows that the one before it is not folded on.
                                for (std::size_t i = 0; i <= kMaxHeaderFields + 1; ++i)
                                  f += "X-" + std::to_string(i) + ": 1\r\n";
                                return f;
                              }()},
      {"one huge field", "POST /mcp HTTP/1.1\r\nX-Big: " + std::string(kMaxHeadBytes, 'a') + "\r\n"},
      {"endless request line", "POST /" + std::string(kMaxHeadBytes * 4, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient flood(server->port());
    // The result is not checked on purpose: a send cut short by the refusal is as good as a
    // complete one. What counts is the answer that follows.
    flood.send(c.head);  // the server may close before all of it is sent
    const std::string a = flood.answer();
    EXPECT_TRUE(a.starts_with("HTTP/1.1 431 ")) << a.substr(0, 80);
    EXPECT_NE(a.find("Connection: close"), std::string::npos);
    // The connection has to go after the refusal, since the rest of such a head could not be told
    // from a new request.
    EXPECT_TRUE(flood.closed_by_server(std::chrono::seconds(5)));
  }
  // A head just inside the limits is read.
  std::string fields;
  // This adds the limit less 4, and post_bytes brings 3 more, Host, Content-Type and
  // Content-Length, so the head has one field less than the limit. Writing i + 4 on the left
  // avoids a subtraction that could wrap around.
  for (std::size_t i = 0; i + 4 < kMaxHeaderFields; ++i) fields += "X-" + std::to_string(i) + ": 1\r\n";
  RawClient fine(server->port());
  ASSERT_TRUE(fine.send(post_bytes(kPing, fields)));
  EXPECT_EQ(body_of(fine.answer()), kPingAnswer);
}

TEST_F(Endpoint, HeadsSentByteByByteAreJudgedAsWhole) {
  std::string fields = "POST /mcp HTTP/1.1\r\n";
  // One field too many, judged once the next line shows that it is not folded on.
  for (std::size_t i = 0; i <= kMaxHeaderFields; ++i) fields += "X-" + std::to_string(i) + ": 1\r\n";
  // The start of one more line. Until it is seen, the last field might still be continued, so it
  // could not be counted as finished.
  fields += "X";
  struct Case {
    const char* what;
    std::string bytes;
    const char* status;
  };
  for (const Case& c : {Case{"malformed request line", "BREW / HTCPCP/1.0\r\nHost: 127.0.0.1\r\n", "400"},
                        Case{"too many fields", fields, "431"}}) {
    SCOPED_TRACE(c.what);
    // The same bytes go once in a single write and once as one byte per write, on a new connection
    // each time. Neither input ends its head, so the verdict must come from the bytes themselves
    // and not from how they were split.
    for (bool sliced : {false, true}) {
      RawClient client(server->port());
      const auto start = Clock::now();
      if (sliced) {
        // The outcome of each send is ignored: the answer may already be on its way when the last
        // bytes go out.
        for (char b : c.bytes) client.send(std::string(1, b));  // the server may close before the end
      } else {
        client.send(c.bytes);
      }
      const std::string a = client.answer(std::chrono::seconds(5));
      EXPECT_TRUE(a.starts_with(std::string("HTTP/1.1 ") + c.status)) << sliced << ": " << a.substr(0, 60);
      // Well before the head's deadline of 10 s.
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    }
  }
}

class OneToolThread : public Endpoint {
 protected:
  // With one thread for tools, a single wait that occupied it would hold up everything after it,
  // so the fault would show at once.
  void configure(ServerOptions& options) override { options.threads = 1; }
};

// The running flag is set by hand and no script is started, so nothing but this test ends the
// waits. Each of them asks for 60 seconds, far longer than the test takes.
TEST_F(OneToolThread, HeldWaitsHoldNoThread) {
  // Far more waits than tool threads: none of them may delay other requests.
  program.app.state.script.running = true;
  std::vector<std::unique_ptr<RawClient>> waiters;
  for (int i = 0; i < 65; ++i) {
    waiters.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(waiters.back()->send(post_bytes(wait_call(60000))));
  }
  // Gives the waits time to arrive and be held before the other requests are timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RawClient c(server->port());
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    // One tool on the pool, one answered on the event loop.
    ASSERT_TRUE(
        c.send(post_bytes(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_macros"}})")));
    // The test program has no macros, so the expected reply is the one for an empty list.
    EXPECT_NE(body_of(c.answer()).find("マクロがありません"), std::string::npos);
    ASSERT_TRUE(c.send(post_bytes(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_status"}})")));
    const std::string a = body_of(c.answer());
    EXPECT_NE(a.find("状態: running_script"), std::string::npos) << a;
    // Both calls together have half a second. Queuing behind even one of the waits would take far
    // longer.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  }
  // Clearing the flag is what the waits look for. They must answer within the 5 seconds below,
  // although 60 were asked for.
  program.app.state.script.running = false;
  for (auto& w : waiters) {
    const std::string a = body_of(w->answer(std::chrono::seconds(5)));
    EXPECT_NE(a.find("実行完了"), std::string::npos) << a;
  }
}

class SmallEndpoint : public Endpoint {
 protected:
  // Limits small enough to reach with a few clients and no long sleeps: 4 connections, 300 ms for
  // a head, and 500 ms for a newcomer to wait for room. The times used in the tests below are
  // chosen around these.
  void configure(ServerOptions& options) override {
    options.max_connections = 4;
    options.threads = 1;
    options.head_deadline = std::chrono::milliseconds(300);
    options.room_wait = std::chrono::milliseconds(500);
  }
};

TEST_F(SmallEndpoint, SlowHeadsAreCutOffAtTheirDeadline) {
  RawClient slow(server->port());
  const auto start = Clock::now();
  ASSERT_TRUE(slow.send("POST /mcp HTTP/1.1\r\n"));
  // A line now and then does not extend the deadline.
  for (int i = 0; i < 3; ++i) {
    // The lines go out after about 100, 200 and 300 ms. A deadline that began again with each line
    // would not have run out by then; one counted from the start has.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    slow.send("X-Drip: " + std::to_string(i) + "\r\n");
  }
  // The server says why before it closes: 408 for a head that took too long.
  const std::string a = slow.answer(std::chrono::seconds(3));
  EXPECT_TRUE(a.starts_with("HTTP/1.1 408 ")) << a;
  EXPECT_TRUE(slow.closed_by_server(std::chrono::seconds(3)));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST_F(SmallEndpoint, ConnectionLimitMakesRoomOrRefusesClearly) {
  // Idle connections without the token make room for a new one, oldest first.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<RawClient>(server->port()));
  // The four have to be accepted before the next one comes, so that they fill the limit and
  // idle[0] is the oldest.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto fresh = std::make_unique<RawClient>(server->port());
  // This ping shows the token, so the connection counts among those that are not dropped between
  // calls. It is kept for the second part.
  ASSERT_TRUE(fresh->send(post_bytes(kPing)));
  EXPECT_EQ(body_of(fresh->answer()), kPingAnswer);
  EXPECT_TRUE(idle[0]->closed_by_server(std::chrono::seconds(2)));
  // Closes the idle clients to free their places. With fresh still open, three more connections
  // fill the limit again.
  idle.clear();

  // One that showed the token is never cut off between its calls: a newcomer
  // waits, and the next answer says that its connection goes.
  std::vector<std::unique_ptr<RawClient>> kept;
  for (int i = 0; i < 3; ++i) {
    kept.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(kept.back()->send(post_bytes(kPing)));
    ASSERT_EQ(body_of(kept.back()->answer()), kPingAnswer);
  }
  auto newcomer = std::make_unique<RawClient>(server->port());
  ASSERT_TRUE(newcomer->send(post_bytes(kPing)));
  // 200 ms is less than the 500 ms a newcomer may wait for room, so silence is right here: it is
  // neither served nor refused yet.
  EXPECT_EQ(newcomer->answer(std::chrono::milliseconds(200)), "");
  // The next call on a known connection gives the server its chance: the call is answered in full,
  // and the answer announces that the connection ends.
  ASSERT_TRUE(fresh->send(post_bytes(kPing)));
  const std::string last = fresh->answer();
  EXPECT_EQ(body_of(last), kPingAnswer);
  EXPECT_NE(last.find("Connection: close"), std::string::npos) << last;
  // The place that fresh gave up goes to the newcomer, whose request was already sent and is
  // answered without being repeated.
  EXPECT_EQ(body_of(newcomer->answer()), kPingAnswer);
  // One place was needed and one was given, so the other three go on with no notice to leave.
  for (auto& k : kept) {
    ASSERT_TRUE(k->send(post_bytes(kPing)));
    const std::string a = k->answer();
    EXPECT_EQ(body_of(a), kPingAnswer);
    EXPECT_EQ(a.find("Connection: close"), std::string::npos) << a;
  }
  // The third part starts from an empty server, so its four connections are the ones that fill the
  // limit.
  fresh.reset();
  kept.clear();
  newcomer.reset();

  // When every connection is reading a request and none answers within the
  // wait for room, a new one hears why it is turned away, and none of those
  // requests is dropped.
  std::vector<std::unique_ptr<RawClient>> busy;
  // The whole request is kept so that it can be cut in two: all but the last 5 bytes now, and
  // those 5 at the end.
  const std::string request = post_bytes(kPing);
  for (int i = 0; i < 4; ++i) {
    busy.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(busy.back()->send(request));
    // The first, complete ping shows the token. The second stays unfinished, so the server is in
    // the middle of reading it and cannot end the connection with an answer.
    ASSERT_EQ(body_of(busy.back()->answer()), kPingAnswer);
    ASSERT_TRUE(busy.back()->send(request.substr(0, request.size() - 5)));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Sends nothing at all. The refusal comes by itself once the 500 ms wait for room has passed.
  RawClient refused(server->port());
  const std::string a = refused.answer(std::chrono::seconds(3));
  EXPECT_TRUE(a.starts_with("HTTP/1.1 503 ")) << a;
  EXPECT_NE(body_of(a).find("too many open connections"), std::string::npos);
  // The 5 missing bytes complete the requests, and their answers show that the refused client cost
  // the others nothing.
  for (auto& b : busy) {
    ASSERT_TRUE(b->send(request.substr(request.size() - 5)));
    EXPECT_EQ(body_of(b->answer()), kPingAnswer);
  }
}

// More kept-alive clients than the limit, each pausing between its calls as
// an agent does: a connection goes only with an answer that says so, so no
// call meets a closed connection.
class KeptAliveOverTheLimit : public Endpoint {
 protected:
  // A fifth of the 500 clients below, so they have to take turns.
  void configure(ServerOptions& options) override { options.max_connections = 100; }
};

TEST_F(KeptAliveOverTheLimit, NoCallFailsAndClientsAreToldWhenTheirConnectionGoes) {
  constexpr int kClients = 500, kCalls = 10;
  const std::string request =
      post_bytes(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_status"}})");
  // The client threads count into these, so they are atomic.
  std::atomic<int> answered{0}, failed{0}, told{0};
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      auto c = std::make_unique<RawClient>(server->port());
      for (int call = 0; call < kCalls; ++call) {
        // Pauses before every call but the first. The connection is idle meanwhile, which is when
        // a server short of room might be tempted to drop it.
        if (call > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // A client without a connection opens a new one, whether it was told to leave or its call
        // failed.
        if (!c) c = std::make_unique<RawClient>(server->port());
        // A send that fails and an answer that does not come both end as an empty text, so either
        // counts as a failed call.
        const std::string a = c->send(request) ? c->answer(std::chrono::seconds(30)) : "";
        if (!a.starts_with("HTTP/1.1 200 ")) {
          ++failed;
          c.reset();
          continue;
        }
        ++answered;
        // The call itself was answered; the notice only means that the next one needs a new
        // connection. Reusing this one would meet a closed socket.
        if (a.find("Connection: close") != std::string::npos) {
          ++told;
          c.reset();
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(answered.load(), kClients * kCalls);
  // Without a single notice the limit would not have come into play, and the zero failures above
  // would prove nothing.
  EXPECT_GT(told.load(), 0) << "the limit was never met";
  std::cout << answered.load() << " answered, " << failed.load() << " failed, " << told.load()
            << " told to reconnect, in " << seconds << " s\n";
}

// Clients without the token hold connections and drip bodies; clients with
// it are still answered, and the droppers hold little memory.
class LockOut : public Endpoint {
 protected:
  // 8 of the 32 places are for connections that have not shown the token, so those cannot take up
  // the room meant for the others.
  void configure(ServerOptions& options) override {
    options.max_connections = 32;
    options.max_unproven = 8;
  }
};

TEST_F(LockOut, ClientsWithoutTheTokenCannotFillTheServer) {
  // Promises 60000 bytes and sends one, with no token in the path. The server is left with a
  // request that stays unfinished.
  const std::string head =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 60000\r\n\r\n{";
  std::vector<std::unique_ptr<RawClient>> droppers;
  // 100 such clients are more than both limits, the 8 and the 32.
  for (int i = 0; i < 100; ++i) {
    droppers.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(droppers.back()->send(head));
  }
  // Every round opens a new connection with the token, so it has to find a place among the
  // droppers each time.
  for (int i = 0; i < 30; ++i) {
    httplib::Client c("127.0.0.1", server->port());
    auto r = c.Post(mcp(), R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"stop_playback"}})",
                    "application/json");
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->status, 200) << i;
    // 100 more bytes of the 60000, so the body makes progress without getting near its end.
    ASSERT_TRUE(droppers[i]->send(std::string(100, ' ')));  // keeps dripping
  }
  // A large body without the token is refused at its head, before it is sent.
  RawClient large(server->port());
  ASSERT_TRUE(
      large.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: 2000000\r\n\r\n"));
  // 2000000 bytes are below the 2 MiB of 2097152, so the size alone would be accepted. The error
  // is the one for a missing token, and it comes although none of the body was sent.
  const std::string a = large.answer(std::chrono::seconds(3));
  EXPECT_NE(body_of(a).find(R"("code":-32001)"), std::string::npos) << a;
  // The announced body is not going to be read, so the connection cannot be used for another
  // request.
  EXPECT_NE(a.find("Connection: close"), std::string::npos);
}

TEST_F(Endpoint, HeldWaitsLeaveRoomForEveryoneElse) {
  program.app.state.script.running = true;
  std::vector<std::unique_ptr<RawClient>> waiters;
  // 300 held waits against 8 tool threads. They carry the token, so this is about waits using up
  // the room, not about strangers.
  for (int i = 0; i < 300; ++i) {
    waiters.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(waiters.back()->send(post_bytes(wait_call(60000))));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A status query, a stop and a read from the stores. stop_playback does not end the waits here,
  // because no runner is there to clear the flag set above.
  for (const char* tool : {"get_status", "stop_playback", "list_macros"}) {
    RawClient c(server->port());
    ASSERT_TRUE(c.send(post_bytes(std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") +
                                  tool + "\"}}")));
    const std::string a = c.answer(std::chrono::seconds(3));
    EXPECT_TRUE(a.starts_with("HTTP/1.1 200 ")) << tool << ": " << a.substr(0, 80);
  }
  program.app.state.script.running = false;
  for (auto& w : waiters) EXPECT_NE(body_of(w->answer(std::chrono::seconds(5))).find("実行完了"), std::string::npos);
}

#ifndef _WIN32
// (Linux only: fork, another uid, /proc and descriptor flags; the Windows
// server makes its sockets without inheritance.)
// Another user's ping flood (a child with another uid) leaves our own
// handshake its window, over 127.0.0.1 and [::1] alike: each peer is told
// apart by its user. Needs root to take the other uid.
TEST_F(Endpoint, HandshakeFloodOfAnotherUserLeavesOursAlone) {
  // A process can give itself another user ID only as root, and without a second user there is
  // nothing to compare.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::uint16_t port = server->port();
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET6 ? "[::1]" : "127.0.0.1");
    if (family == AF_INET6 && !RawClient(port, family).connected()) GTEST_SKIP() << "no [::1] here";
    // Moves the injected clock past the windows used in the round before, so that both families
    // start with full ones.
    now += std::chrono::seconds(2);  // fresh windows for each family
    // The child gets a copy of this thread alone, not of the server's threads. The server it
    // floods is the one in the parent, reached over the network.
    const pid_t child = ::fork();
    if (child == 0) {
      // The group goes first: once the user ID is given up, the right to change the group is gone.
      // The child leaves through _exit, so no destructor or test report of the parent's copy runs
      // in it.
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
      RawClient flood(port, family);
      std::string ping = post_bytes(kPing);
      // Cuts "?token=", which has 7 characters, together with the token, because another user
      // would not know it.
      ping.replace(ping.find("?token="), 7 + std::string(kToken).size(), "");
      int refused = 0;
      // 150 pings are more than the 100 of a window, so some have to be refused. Exit code 0
      // reports that, 4 that no refusal came, and 3 that a send failed.
      for (int i = 0; i < 150; ++i) {
        if (!flood.send(ping)) ::_exit(3);
        refused += flood.answer().find("-32029") != std::string::npos;
      }
      ::_exit(refused > 0 ? 0 : 4);
    }
    int status = 0;
    // Waits for the flood to be over, so the count for our own user below starts when the other
    // window is used up.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The flood used up its own window, and ours still admits a full one.
    RawClient ours(port, family);
    // A full window of 100 is still there, which a count shared between the users would have taken
    // away. The refusal of the next ping shows that our limit holds as well.
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(ours.send(post_bytes(kPing)));
      ASSERT_EQ(body_of(ours.answer()), kPingAnswer) << i;
    }
    ASSERT_TRUE(ours.send(post_bytes(kPing)));
    EXPECT_NE(ours.answer().find("-32029"), std::string::npos);
  }
}

TEST_F(Endpoint, ItsSocketsAreClosedOnExec) {
  // A child process (a dialog, the web engine's) must not inherit the
  // listening socket or a connection: it could take the agents' requests.
  RawClient c(server->port());
  ASSERT_TRUE(c.send(post_bytes(kPing)));
  // The answer proves that the connection was accepted, so its descriptor exists when the list is
  // read.
  ASSERT_EQ(body_of(c.answer()), kPingAnswer);
  int ours = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // getsockname fails for descriptors that are no sockets, which skips files and pipes. The port
    // is that of the near end, so the client's own socket, with a port the system picked, is left
    // out while the listener and the accepted connection match.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET ||
        ntohs(addr.sin_port) != server->port())
      continue;
    ++ours;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_EQ(ours, 2);  // the listener and the accepted connection
}
#endif

TEST_F(Endpoint, TokenNeverReachesDiagnostics) {
  // Set up before the requests, so that what they log is caught.
  velistra::DiagCapture capture;
  post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  // One request succeeds and one fails to parse, both with the token in the path. An error line
  // that quoted the request would give it away.
  post("{", mcp());
  for (const auto& line : capture.lines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

// A listener of our own that stands in for another program on the port.
struct Squatter {
  // Success is told by the port: it stays 0 if binding or listening fails, and otherwise holds the
  // real one. Callers test it instead of an error code.
  explicit Squatter(int family, std::uint16_t port = 0) {
    // Closed on exec, so that no program started meanwhile keeps the port taken.
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      a->sin6_port = htons(port);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a->sin_port = htons(port);
      len = sizeof *a;
    }
    // With port 0 the system picks one, and getsockname then writes it into the same address. If
    // any of the three steps fails, the member keeps its 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    // this is needed because the parameter has the same name as the member.
    this->port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  }
  ~Squatter() { leave(); }
  // Frees the port before the end of the scope. The descriptor is set to -1, so the destructor's
  // second call does nothing; closing twice could hit a descriptor opened since.
  void leave() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd = -1;
  std::uint16_t port = 0;
};

// The server on its own thread through bind_and_serve, with what it emits.
struct Serving {
  // The thread starts in the body, when all members exist, as its callbacks use the mutex and both
  // lists from the first moment.
  explicit Serving(std::uint16_t port) : server(&program.app, options_for(port)) {
    thread = std::thread([this] {
      // The first callback takes what is shown to the user, the second the outcome of a bind. Both
      // run on the serving thread, hence the lock. The last argument has a taken port tried again
      // every 50 ms, so a test sees several attempts quickly.
      bind_and_serve(
          server,
          [this](std::string_view name, const nlohmann::ordered_json& p) {
            std::lock_guard lock(mutex);
            events.emplace_back(std::string(name), p.get<std::string>());
          },
          [this](const velistra::Result<std::uint16_t>& b) {
            std::lock_guard lock(mutex);
            outcomes.push_back(b.has_value());
          },
          std::chrono::milliseconds(50));
    });
  }
  ~Serving() {
    // The stop has to end the loop of retries as well as a server that is serving, or the join
    // would wait without end when the port stayed taken.
    server.stop();
    thread.join();
  }
  static ServerOptions options_for(std::uint16_t port) {
    ServerOptions options;
    options.port = port;
    options.check_token = [](std::string_view p) { return p == kToken; };
    return options;
  }
  // Returns a copy made under the lock, so the caller can look at it while the server goes on
  // adding events.
  std::vector<std::pair<std::string, std::string>> seen() {
    std::lock_guard lock(mutex);
    return events;
  }
  std::vector<bool> bound() {
    std::lock_guard lock(mutex);
    return outcomes;
  }
  // Declared before the server, which points to its app, so that it is initialised first and
  // destroyed last.
  velistra::mcp::testing::TestProgram program;
  McpServer server;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<bool> outcomes;
  std::thread thread;
};

// Whether a ping at [::1] or 127.0.0.1 on `port` is answered by our server.
bool answers_ping(int family, std::uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = false;
  if (family == AF_INET6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  } else {
    const sockaddr_in a = velistra::loopback::address(port);
    ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  // With "Connection: close" the server ends the connection after its answer, so the loop below
  // finishes at once instead of running into the 2 second timeout.
  const std::string request = post_bytes(kPing, "Connection: close\r\n");
  // ok carries a failed connect through to the end: nothing is sent or read then, but the socket
  // is still closed.
  ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  std::string got;
  char chunk[4096];
  pollfd p{fd, POLLIN, 0};
  while (ok && ::poll(&p, 1, 2000) > 0) {
    const auto n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The exact answer has to be there, so another program that listens on the port and says
  // something else does not count.
  return got.find(kPingAnswer) != std::string::npos;
}

bool until(const std::function<bool()>& done, std::chrono::milliseconds within = std::chrono::seconds(3)) {
  const auto end = Clock::now() + within;
  // The condition is tested before the time, so one that holds already returns at once. Otherwise
  // it is asked again every 10 ms until the time is over.
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A taken port is reported once, with its holder, then tried again until it
// comes free: MCP does not stay off until a restart.
TEST(BindAndServe, ATakenPortIsReportedOnceAndServedOnceItIsFree) {
  Squatter holder(AF_INET);
  ASSERT_NE(holder.port, 0);
  const std::uint16_t port = holder.port;
  // Both captures have to be in place before the server starts, because its first attempt to bind
  // already writes a line.
  velistra::DiagCapture capture;
  Serving s(port);
  ASSERT_TRUE(until([&] { return !s.seen().empty(); }));
  // 300 ms at 50 ms each make about six attempts. The single event and the single line below show
  // that repeated failures are not reported again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several retries
  auto events = s.seen();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "mcp_port_error");
  // The holder is named, in the banner and in the line.
  const std::string held =
      "ポート" + std::to_string(port) + "は別のプログラム（ユーザー: " + current_user() +
      "）が待ち受けています。エージェントのトークンがそのプログラムに渡るため、このポートのURLで接続しないでください。";
  // The banner and the line end in the same words about the holder, who in this test is the user
  // running it.
  EXPECT_EQ(events[0].second, "MCPサーバーのポート" + std::to_string(port) +
                                  "が使用中です。別のアプリが占有している可能性があります。設定から"
                                  "ポートを変更してvelistraを再起動してください。" +
                                  held);
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[MCP] ポート" + std::to_string(port) + "のバインドに失敗しました: ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("。" + held)) << lines[0];

  holder.leave();
  // Nothing restarts the server; the port has merely come free, and a later attempt gets it.
  EXPECT_TRUE(until([&] { return answers_ping(AF_INET, port); }));
  EXPECT_EQ(s.seen().size(), 1u);
  // One false for the failure and one true for the success. The attempts between them do not
  // appear, so the outcome is passed on when it changes.
  EXPECT_EQ(s.bound(), (std::vector<bool>{false, true}));
  lines = capture.lines();
  // At least two, because a line about the IPv6 loopback may follow the one that is checked.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[MCP] サーバー起動: http://127.0.0.1:" + std::to_string(port) + "/mcp");
}

#ifndef _WIN32
// A client whose "localhost" is ::1 must reach this server, never a program
// that listens there in its place: the server holds [::1] too, and a holder
// that was there first is reported, then displaced once it goes.
TEST(BindAndServe, TheIpv6LoopbackIsHeldTooOrItsHolderIsReported) {
  Squatter holder(AF_INET6);
  // Port 0 means that the bind failed, as on a machine without IPv6.
  if (holder.port == 0) GTEST_SKIP() << "no IPv6 loopback here";
  const std::uint16_t port = holder.port;
  if (Squatter(AF_INET, port).port != port) GTEST_SKIP() << "127.0.0.1:" << port << " is taken";
  velistra::DiagCapture capture;
  Serving s(port);
  ASSERT_TRUE(until([&] { return !s.seen().empty(); }));
  // A holder on [::1] does not keep the server from serving 127.0.0.1. This differs from the test
  // above, where nothing could be served at all.
  EXPECT_TRUE(answers_ping(AF_INET, port));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several retries
  auto events = s.seen();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "mcp_port_error");
  EXPECT_NE(events[0].second.find("[::1]:" + std::to_string(port)), std::string::npos) << events[0].second;
  EXPECT_NE(events[0].second.find("127.0.0.1 を使ってください"), std::string::npos) << events[0].second;

  holder.leave();
  // The server goes on trying for [::1] while it already serves the other address, and answers
  // there once the holder is gone.
  EXPECT_TRUE(until([&] { return answers_ping(AF_INET6, port); }));
  EXPECT_EQ(s.seen().size(), 1u);
  // Held now: nobody else can listen there.
  EXPECT_EQ(Squatter(AF_INET6, port).port, 0);
  const auto lines = capture.lines();
  // The line is searched for rather than expected at a fixed place, as the lines about the start
  // and the holder come before it.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[MCP] [::1]:" + std::to_string(port) + "でも待ち受けます"),
            lines.end());
}
#endif

#ifndef _WIN32
// (Linux only: a child process with another uid.)
// A child with another uid listening on the loopback of `family` at a port
// the system picks, which `port` receives; -1 when it could not.
pid_t listen_as_nobody(int family, std::uint16_t& port) {
  // The child picks the port, so it has to tell the parent. The pipe also makes the parent wait
  // until the child is listening.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is given up before the user, for which the child still needs root. The listener is
    // opened afterwards, so it belongs to the other user.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    const Squatter held(family);
    (void)!::write(ready[1], &held.port, sizeof held.port);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  // The parent has closed its own writing end, so if the child ends early the read returns 0
  // instead of blocking. A port of 0 means that the child could not listen.
  const bool told = ::read(ready[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port) && port != 0;
  ::close(ready[0]);
  if (!told) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
  }
  // The child sleeps and holds the port until it is killed. The caller has to kill it and wait for
  // it.
  return child;
}

TEST(BindAndServe, APortHeldByAnotherUserNamesThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::uint16_t port = 0;
  const pid_t child = listen_as_nobody(AF_INET, port);
  ASSERT_GT(child, 0);
  velistra::DiagCapture capture;
  Serving s(port);
  // The child is kept alive until the event is there, since the server can name a holder only
  // while it holds the port. It is killed before the result is asserted, so a failure leaves no
  // process behind.
  const bool heard = until([&] { return !s.seen().empty(); });
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(heard);
  const std::string banner = s.seen()[0].second;
  // The name comes from the same lookup by ID, so the test does not depend on what the system
  // calls this user.
  const std::string holder = "ポート" + std::to_string(port) + "は別のプログラム（ユーザー: " + user_of(65534) + "）";
  EXPECT_NE(banner.find(holder), std::string::npos) << banner;
  ASSERT_GE(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find(holder), std::string::npos) << capture.lines()[0];
}

TEST(BindAndServe, AnIpv6LoopbackHeldByAnotherUserNamesThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::uint16_t port = 0;
  const pid_t child = listen_as_nobody(AF_INET6, port);
  if (child <= 0) GTEST_SKIP() << "no IPv6 loopback here";
  if (!velistra::loopback::port_is_free(port)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    GTEST_SKIP() << "127.0.0.1:" << port << " is taken";
  }
  Serving s(port);
  const bool heard = until([&] { return !s.seen().empty(); });
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(heard);
  const std::string banner = s.seen()[0].second;
  EXPECT_NE(banner.find("[::1]:" + std::to_string(port) + " で別のプログラム（ユーザー: " + user_of(65534) + "）"),
            std::string::npos)
      << banner;
}
#endif

TEST(BindAndServe, AStopBeforeServingEndsServeAtOnce) {
  velistra::mcp::testing::TestProgram program;
  ServerOptions options;
  options.port = 0;
  McpServer server(&program.app, options);
  // The stop comes before there is anything to stop. It has to be remembered, or the serve below
  // would run with nobody left to end it.
  server.stop();
  ASSERT_TRUE(server.bind());
  EXPECT_TRUE(server.serve());  // returns, or the test never ends
}

TEST(BindAndServe, PortZeroReportsThePortBound) {
  velistra::mcp::testing::TestProgram program;
  velistra::DiagCapture capture;
  ServerOptions options;
  options.port = 0;
  McpServer server(&program.app, options);
  // An empty callback is allowed: here nothing is to be shown, and the line in the diagnostics is
  // what the test looks at.
  std::thread serving([&] { bind_and_serve(server, {}); });
  // The start is seen through its line, asked for every 10 ms up to 200 times, about 2 seconds.
  for (int i = 0; i < 200 && capture.lines().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server.stop();
  serving.join();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The line must hold the port the system picked, not the 0 that was asked for, as a URL with
  // port 0 would be of no use.
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(lines[0], "[MCP] サーバー起動: http://127.0.0.1:" + std::to_string(server.port()) + "/mcp");
}

TEST(HttpBytes, RequestsAreReadAndAnsweredFromBytesAlone) {
  // What the server does per connection, without sockets (also the fuzzers' door).
  velistra::mcp::testing::TestProgram program;
  // The time does not move, so both pings fall into one window, well within its limit.
  RateLimiter limiter{[] { return Clock::time_point{}; }};
  RpcContext context;
  context.app = &program.app;
  context.limiter = &limiter;
  context.check_token = [](std::string_view p) { return p == kToken; };
  const std::string chunked =
      "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\n{\"jso\r\n" +
      fmt_hex(kPing.size() - 5) + "\r\n" + kPing.substr(5) + "\r\n0\r\n\r\n";
  // Four requests in one run of bytes: a ping after an empty line that is skipped, the chunked
  // ping, a GET, and a malformed request line. The malformed one comes last because the reader
  // cannot go on after it.
  const std::string out =
      answer_http_bytes(context, 80,
                        "\r\n" + post_bytes(kPing) + chunked + "GET /mcp HTTP/1.1\r\nHost: localhost\r\n\r\n" +
                            "BREW / HTCPCP/1.0\r\n\r\n");
  std::vector<std::string> statuses;
  // 9 is the length of "HTTP/1.1 ", so the three characters after it are the status.
  for (std::size_t at = out.find("HTTP/1.1 "); at != std::string::npos; at = out.find("HTTP/1.1 ", at + 1))
    statuses.push_back(out.substr(at + 9, 3));
  EXPECT_EQ(statuses, (std::vector<std::string>{"200", "200", "405", "400"})) << out;
  // The first and the last place of the same answer differ only if it occurs at least twice.
  EXPECT_NE(out.find(kPingAnswer), out.rfind(kPingAnswer)) << "both pings are answered";

  HttpFault fault = HttpFault::None;
  // The second request announces 3000000 bytes, more than the 2 MiB allowed, and sends none. The
  // fault comes from the head, and the complete request before it is still handed over.
  auto requests =
      read_http_requests(post_bytes(kPing) + "POST /mcp HTTP/1.1\r\nContent-Length: 3000000\r\n\r\n", &fault);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, kPing);
  // The query comes without its question mark.
  EXPECT_EQ(requests[0].query(), "token=" + std::string(kToken));
  EXPECT_EQ(fault, HttpFault::BodyTooLarge);
}

TEST(McpRequestReader, ShapesOfTheBody) {
  struct Case {
    std::string body;
    ReadFault fault;
    // Compared for accepted bodies only; in the rows with a fault the value is not looked at.
    bool has_id;
  };
  // A null id counts as present. A repeated key is a fault among the envelope's own, but not among
  // unknown keys or inside params. A list needs its four places, so one without the id is refused.
  // 127 nested lists inside the object are still read, 500000 are not, and brackets within a text
  // do not count as depth. A byte that is not UTF-8 is a fault of syntax, not of shape.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","method":"m"})", ReadFault::None, false},
      {R"({"jsonrpc":"2.0","method":"m","id":null})", ReadFault::None, true},
      {R"({"jsonrpc":"2.0","method":"m","extra":1,"extra":2})", ReadFault::None, false},  // other keys are ignored
      {R"({"jsonrpc":"2.0","method":"m","params":{"a":1,"a":2}})", ReadFault::None, false},
      {R"({"jsonrpc":"2.0","method":"m","id":1,"id":2})", ReadFault::Shape, true},
      {R"({"jsonrpc":"2.0","jsonrpc":"2.0","method":"m"})", ReadFault::Shape, false},
      {R"({"method":"m"})", ReadFault::Shape, false},
      {R"({"jsonrpc":2,"method":"m"})", ReadFault::Shape, false},
      {R"(["2.0","m",{},1])", ReadFault::None, true},
      {R"(["2.0","m",{}])", ReadFault::Shape, false},
      {R"([{"jsonrpc":"2.0","method":"m","id":1}])", ReadFault::Shape, false},
      {R"("text")", ReadFault::Shape, false},
      {R"(null)", ReadFault::Shape, false},
      {R"({"jsonrpc":"2.0","method":"m"} x)", ReadFault::Syntax, false},
      {"", ReadFault::Syntax, false},
      {"{\"jsonrpc\":\"\xff\",\"method\":\"m\"}", ReadFault::Syntax, false},
      // Deep nesting is refused before it can exhaust the stack.
      {R"({"jsonrpc":"2.0","method":"m","id":)" + std::string(127, '[') + std::string(127, ']') + "}", ReadFault::None,
       true},
      {R"({"jsonrpc":"2.0","method":"m","id":)" + std::string(500000, '[') + std::string(500000, ']') + "}",
       ReadFault::Syntax, true},
      {R"({"jsonrpc":"2.0","method":"m","id":"[[[[)" + std::string(500, '[') + "\"}", ReadFault::None, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ReadOutcome out = read_json_rpc_request(c.body);
    EXPECT_EQ(out.fault, c.fault) << out.description;
    // After a fault the request is not filled in reliably, so its fields are compared only when
    // there was none.
    if (c.fault == ReadFault::None) {
      EXPECT_EQ(out.request.method, "m");
      EXPECT_EQ(out.request.has_id, c.has_id);
    }
  }
}

// A found value is named as the stored records' reader names it, whichever reader met it.
TEST(JsonRpcRead, NamesAFoundValueAsTheRecordReaderDoes) {
  // The values cover the kinds of number, large, fractional, negative zero, beyond the signed
  // range and negative, and then a boolean, a list and an object. Each stands where jsonrpc
  // expects a text.
  for (const char* value : {"1e21", "1.5", "-0.0", "18446744073709551615", "-5", "true", "[]", "{}"}) {
    SCOPED_TRACE(value);
    // The expected wording is made by the other reader's own function, so the two cannot drift
    // apart without this failing.
    const std::string expected =
        velistra::storage::json::describe(velistra::storage::json::Content::from_value(nlohmann::json::parse(value)));
    const ReadOutcome out = read_json_rpc_request(std::string(R"({"jsonrpc":)") + value + R"(,"method":"m"})");
    EXPECT_EQ(out.description, "jsonrpc: invalid type: " + expected + ", expected a string");
  }
  // One message is written out in full, because the loop alone would still pass if both readers
  // changed their wording together.
  EXPECT_EQ(read_json_rpc_request(R"({"jsonrpc":1e21,"method":"m"})").description,
            "jsonrpc: invalid type: floating point `1e21`, expected a string");
  EXPECT_EQ(read_json_rpc_request(R"("a\u0001\n")").description,
            R"(invalid type: string "a\u{1}\n", expected struct JsonRpcRequest)");
}
