// The WinHTTP client of HTTP_GET and HTTP_POST against a server of the
// test's own on 127.0.0.1 (Winsock), and the code-page charsets.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "script/executor/charset.h"
#include "script/executor/http_client.h"

namespace velistra::script {
namespace {

struct Seen {
  std::string method, path, host, content_type, body;
};

// What the server sends: a whole HTTP response, or the start of one (or
// nothing) after which it holds the connection open until the client closes it.
struct Reply {
  Reply(std::string b, bool h = false) : bytes(std::move(b)), hold(h || bytes.empty()) {}  // NOLINT: implicit
  std::string bytes;
  bool hold;
  std::vector<std::string> later;  // sent after `bytes`, each after a pause
};

// Answers each connection, one at a time, with what `answer` makes of the request.
class Server {
 public:
  using Answer = std::function<Reply(const Seen&)>;
  explicit Server(Answer answer) : answer_(std::move(answer)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    int len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Server() {
    ending_ = true;
    ::closesocket(listener_);
    {
      std::lock_guard lock(mutex_);
      if (client_ != INVALID_SOCKET) ::shutdown(client_, SD_BOTH);
    }
    thread_.join();
    WSACleanup();
  }
  int port() const { return port_; }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Lets go of a connection held open, so that the next one is answered;
  // one already let go of by the client is left alone, and so is the next.
  void release() {
    std::lock_guard lock(mutex_);
    if (held_ != INVALID_SOCKET) ::shutdown(held_, SD_BOTH);
  }

 private:
  void serve() {
    for (;;) {
      const SOCKET fd = ::accept(listener_, nullptr, nullptr);
      if (fd == INVALID_SOCKET) return;
      {
        std::lock_guard lock(mutex_);
        client_ = fd;
      }
      std::string in;
      char buf[4096];
      std::size_t head_end = std::string::npos, need = 0;
      while (true) {
        const int n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
          const auto cl = lower(in.substr(0, head_end)).find("content-length:");
          need = cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 15));
        }
        if (head_end != std::string::npos && in.size() >= head_end + 4 + need) break;
      }
      Seen s;
      if (head_end != std::string::npos) {
        const std::string head = in.substr(0, head_end);
        s.method = head.substr(0, head.find(' '));
        s.path = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
        s.host = header(head, "host");
        s.content_type = header(head, "content-type");
        s.body = in.substr(head_end + 4);
      }
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(s);
      }
      const Reply out = answer_(s);
      if (!out.bytes.empty()) ::send(fd, out.bytes.data(), static_cast<int>(out.bytes.size()), 0);
      for (const std::string& piece : out.later) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::send(fd, piece.data(), static_cast<int>(piece.size()), 0);
      }
      if (out.hold) {
        set_held(fd);
        while (!ending_ && ::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        set_held(INVALID_SOCKET);
      } else {
        ::shutdown(fd, SD_SEND);
      }
      {
        std::lock_guard lock(mutex_);
        client_ = INVALID_SOCKET;
      }
      ::closesocket(fd);
    }
  }
  void set_held(SOCKET fd) {
    std::lock_guard lock(mutex_);
    held_ = fd;
  }
  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  static std::string header(const std::string& head, const std::string& name) {
    const auto at = lower(head).find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    std::string v = head.substr(at + name.size() + 3, head.find("\r\n", at + 2) - at - name.size() - 3);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    return v;
  }

  Answer answer_;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET client_ = INVALID_SOCKET;  // the connection being answered
  SOCKET held_ = INVALID_SOCKET;    // the same while it is held open
  int port_ = 0;
  std::atomic<bool> ending_{false};
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

std::string response(int status, const std::string& content_type, const std::string& body,
                     const std::string& location = {}) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + content_type +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  if (!location.empty()) out += "Location: " + location + "\r\n";
  return out + "\r\n" + body;
}

// `plain` in zlib's deflate, sent whatever the client asked for.
std::string deflated(const std::string& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
            static_cast<uLong>(plain.size()), 1);
  packed.resize(size);
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: deflate\r\nContent-Length: " +
         std::to_string(packed.size()) + "\r\nConnection: close\r\n\r\n" + packed;
}

// Four pieces of 70000 bytes, each a letter of its own.
std::vector<std::string> pieces() {
  std::vector<std::string> out;
  for (char c : {'a', 'b', 'c', 'd'}) out.emplace_back(70000, c);
  return out;
}

// The pieces as a body that comes a piece at a time, by length or in chunks.
Reply trickled(bool chunked) {
  Reply out("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n");
  std::size_t total = 0;
  for (const std::string& p : pieces()) {
    std::ostringstream chunk;
    chunk << std::hex << p.size() << "\r\n" << p << "\r\n";
    out.later.push_back(chunked ? chunk.str() : p);
    total += p.size();
  }
  out.bytes += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(total) + "\r\n\r\n";
  if (chunked) out.later.push_back("0\r\n\r\n");
  return out;
}

class WinHttp : public ::testing::Test {
 protected:
  WinHttp()
      : server([this](const Seen& s) -> Reply {
          if (s.path == "/page") return response(200, "text/plain", "hello");
          if (s.path == "/missing") return response(404, "text/html", "not here");
          if (s.path == "/sjis") return response(200, "text/plain; charset=Shift_JIS", "\x82\xA0");
          if (s.path == "/echo") return response(200, "text/plain", "got:" + s.body + "|" + s.content_type);
          if (s.path == "/host") return response(200, "text/plain", s.host);
          if (s.path == "/to-loopback") return response(302, "text/plain", "", direct("/secret"));
          if (s.path == "/to-page") return response(302, "text/plain", "", url("/page"));
          if (s.path == "/to-relative") return response(301, "text/plain", "", "page");
          if (s.path == "/post-to-page") return response(303, "text/plain", "", "/echo");
          if (s.path == "/secret") return response(200, "text/plain", "secret");
          if (s.path == "/big") return response(200, "text/plain", std::string(2000, 'x'));
          if (s.path == "/hang") return std::string();
          if (s.path == "/slow")  // the head and a little of the body, then nothing
            return {
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\nConnection: "
                "close\r\n\r\npart",
                true};
          if (s.path == "/trickle") return trickled(false);
          if (s.path == "/trickle-chunked") return trickled(true);
          if (s.path == "/deflated") return deflated(std::string(16 << 20, '\0'));
          if (s.path == "/zipped") return deflated("unpacked");
          return response(500, "text/plain", "?");
        }) {
    // The test's allowance: public.test is this machine's loopback.
    options.check_host = [](std::string_view u) {
      if (u.find("://public.test:") != std::string_view::npos) {
        HostCheck c;
        c.host = "public.test";
        c.addresses = {*parse_ip_literal("127.0.0.1")};
        return c;
      }
      return check_url_host(u);
    };
  }
  std::string url(const std::string& path) const {
    return "http://public.test:" + std::to_string(server.port()) + path;
  }
  std::string direct(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
  }
  int hits(const std::string& path) {
    int n = 0;
    for (const Seen& s : server.seen()) n += s.path == path;
    return n;
  }

  HttpOptions options;
  Server server;
};

TEST_F(WinHttp, GetAndPostReturnTheBody) {
  struct Case {
    std::string path;
    std::optional<std::string> json;
    std::string body;
  } cases[] = {
      {"/page", std::nullopt, "hello"},
      {"/missing", std::nullopt, "not here"},  // whatever the status
      {"/sjis", std::nullopt, "\xE3\x81\x82"},
      {"/echo", std::string("{\"k\":1}"), "got:{\"k\":1}|application/json"},
      {"/echo", std::string(), "got:|application/json"},
      {"/zipped", std::nullopt, "unpacked"},
      {"/to-page", std::nullopt, "hello"},
      {"/to-relative", std::nullopt, "hello"},
      {"/post-to-page", std::string("{}"), "got:|"},  // 303: the body is dropped, GET follows
  };
  for (const Case& c : cases) {
    auto r = http_fetch({url(c.path), c.json}, options);
    ASSERT_TRUE(r) << c.path << ": " << r.error().text;
    EXPECT_EQ(*r, c.body) << c.path;
  }
  auto host = http_fetch({url("/host"), std::nullopt}, options);
  ASSERT_TRUE(host) << host.error().text;
  EXPECT_EQ(*host, "public.test:" + std::to_string(server.port()));  // the name, though the address was dialled
  EXPECT_EQ(server.seen().back().method, "GET");
}

TEST_F(WinHttp, TheGuardDecidesEveryHop) {
  // Straight to the loopback, as the program's own MCP port would be.
  auto direct_hit = http_fetch({direct("/secret"), std::nullopt}, options);
  ASSERT_FALSE(direct_hit);
  EXPECT_EQ(direct_hit.error().kind, HttpError::Blocked);
  // A redirect there from an allowed host.
  auto redirected = http_fetch({url("/to-loopback"), std::nullopt}, options);
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().kind, HttpError::Blocked);
  EXPECT_EQ(redirected.error().text, direct("/secret"));
  EXPECT_EQ(hits("/secret"), 0);
}

TEST_F(WinHttp, ConnectionsGoOnlyToApprovedAddresses) {
  // The guard approved another name and address than the URL's: the
  // connection WinHTTP makes to 127.0.0.1 is refused before a request is sent.
  options.check_host = [](std::string_view) {
    HostCheck c;
    c.host = "elsewhere.test";
    c.addresses = {*parse_ip_literal("93.184.216.34")};
    return c;
  };
  auto r = http_fetch({"http://localhost:" + std::to_string(server.port()) + "/page", std::nullopt}, options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpError::Request) << r.error().text;
  EXPECT_EQ(hits("/page"), 0) << r.error().text;
}

TEST_F(WinHttp, EveryCheckedAddressIsTriedInTurn) {
  // Nothing listens on 127.0.0.2 (the server holds 127.0.0.1 alone).
  options.check_host = [](std::string_view) {
    HostCheck c;
    c.host = "public.test";
    c.addresses = {*parse_ip_literal("127.0.0.2"), *parse_ip_literal("127.0.0.1")};
    return c;
  };
  auto r = http_fetch({url("/page"), std::nullopt}, options);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, "hello");
}

TEST_F(WinHttp, LimitsAndFailures) {
  options.max_body = 1000;
  auto big = http_fetch({url("/big"), std::nullopt}, options);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, HttpError::TooLarge);

  options.check_host = [](std::string_view) {
    HostCheck c;
    c.host = "public.test";
    return c;  // no address: the name did not resolve
  };
  auto unresolved = http_fetch({url("/page"), std::nullopt}, options);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().text, "Could not resolve host: public.test");
}

// 16 MB of zeros in about 16 KB.
TEST_F(WinHttp, ABodyThatExpandsPastTheCapIsRefused) {
  auto r = http_fetch({url("/deflated"), std::nullopt}, options);
  ASSERT_FALSE(r) << r->size();
  EXPECT_EQ(r.error().kind, HttpError::TooLarge);
}

// Each read waits for data that has not come yet, and the next starts only
// when it has ended.
TEST_F(WinHttp, ABodyThatComesInPiecesArrivesWhole) {
  std::string whole;
  for (const std::string& p : pieces()) whole += p;
  for (const char* path : {"/trickle", "/trickle-chunked"}) {
    auto r = http_fetch({url(path), std::nullopt}, options);
    ASSERT_TRUE(r) << path << ": " << r.error().text;
    EXPECT_TRUE(*r == whole) << path << ": " << r->size() << " bytes";
  }
}

// Before the head, and in the middle of the body.
constexpr const char* kHeldPaths[] = {"/hang", "/slow"};

TEST_F(WinHttp, AStopEndsATransferThatHangs) {
  for (const char* path : kHeldPaths) {
    std::atomic<bool> stop{false};
    std::chrono::steady_clock::time_point asked;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      asked = std::chrono::steady_clock::now();
      stop = true;
    });
    auto r = http_fetch({url(path), std::nullopt}, options, &stop);
    const auto took = std::chrono::steady_clock::now() - asked;
    stopper.join();
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().kind, HttpError::Stopped) << path << ": " << r.error().text;
    EXPECT_LT(took, std::chrono::milliseconds(250))
        << path << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    server.release();
  }
}

TEST_F(WinHttp, ADeadlineEndsATransferThatHangs) {
  options.timeout = std::chrono::milliseconds(400);
  for (const char* path : kHeldPaths) {
    const auto start = std::chrono::steady_clock::now();
    auto r = http_fetch({url(path), std::nullopt}, options);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().kind, HttpError::Request) << path;
    // The deadline's own text: WinHTTP's timeouts lie past it and never answer first.
    EXPECT_EQ(r.error().text, "Operation timed out after 400 milliseconds") << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << path;
    server.release();
  }
}

// iso-2022-jp (50220) and gb18030 (54936) are mapped too, but Wine does not
// convert them: they are left out here.
TEST(CodePageCharsets, CommonNamesDecodeToUtf8) {
  const struct {
    const char* charset;
    std::string bytes;
    const char* text;
  } cases[] = {
      {"shift_jis", "\x82\xA0\x8A\xBF", "あ漢"},
      {"windows-31j", "\x82\xA0", "あ"},
      {"euc-jp", "\xA4\xA2\xB4\xC1", "あ漢"},
      {"iso-8859-1", "caf\xE9", "café"},
      {"iso-8859-15", "\xA4", "€"},
      {"windows-1252", "\x80", "€"},
      {"windows-1251", "\xCF\xF0\xE8", "При"},
      {"koi8-r", "\xF0\xD2\xC9", "При"},
      {"gbk", "\xC4\xE3\xBA\xC3", "你好"},
      {"big5", "\xA7\x41\xA6\x6E", "你好"},
      {"euc-kr", "\xC7\xD1", "한"},
      {"utf-16le", std::string("A\0\x42\x30", 4), "Aあ"},
      {"utf-16be", std::string("\0A\x30\x42", 4), "Aあ"},
      {"utf-16",
       std::string("\xFF\xFE"
                   "A\0",
                   4),
       "A"},
      {"utf-8", "\xE3\x81\x82", "あ"},
      {"x-unknown-charset", "plain \xE3\x81\x82", "plain あ"},  // read as UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(decode_body(c.bytes, c.charset), c.text) << c.charset;
  EXPECT_EQ(decode_body("\xFF", std::nullopt), "\xEF\xBF\xBD");
  EXPECT_EQ(charset_of("text/html; Charset=\"Shift_JIS\"; x=y"), "shift_jis");
}

}  // namespace
}  // namespace velistra::script
