#include "mcp/server.h"

#include <httplib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/diag.h"
#include "mcp/rpc.h"
#include "mcp/token.h"

namespace velistra::mcp {

namespace {

constexpr std::string_view kPlain = "text/plain; charset=utf-8";

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_json_media_type(std::string_view value) {
  std::string type = lower(trim_ascii(value.substr(0, value.find(';'))));
  if (type == "application/json") return true;
  return type.starts_with("application/") && type.ends_with("+json") && type.size() > 17;
}

bool allowed_origin(std::string_view origin) {
  return origin == "http://localhost" || origin == "http://127.0.0.1" || origin == kShellOrigin;
}

// Host must name the loopback server itself, so a page whose name was rebound
// to 127.0.0.1 is refused.
bool allowed_host(std::string_view host, std::uint16_t port) {
  std::string h = lower(host);
  for (std::string_view name : {"127.0.0.1", "localhost"}) {
    if (h == name || h == fmt::format("{}:{}", name, port)) return true;
  }
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The usual form rules: "+" is a space, "%" and two hex digits a byte; any
// other "%" stays as it is, so a stray escape never refuses the request.
std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    int hi = c == '%' && i + 1 < s.size() ? hex_value(s[i + 1]) : -1;
    int lo = hi >= 0 && i + 2 < s.size() ? hex_value(s[i + 2]) : -1;
    if (c == '+') {
      out.push_back(' ');
    } else if (lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The "token" value of the raw query (empty when absent).
Result<std::string> token_from_query(std::string_view query) {
  std::optional<std::string> token;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = form_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (name == "token") {
      if (token) return fail("duplicate field `token`");
      token = std::move(value);
    }
  }
  return token.value_or(std::string());
}

}  // namespace

struct McpServer::Impl {
  ToolHost* host;
  ServerOptions options;
  httplib::Server http;
  std::atomic<bool> stopping{false};
  std::uint16_t port = 0;
  RpcContext context;

  void plain(httplib::Response& res, int status, std::string body) {
    res.status = status;
    res.set_content(std::move(body), std::string(kPlain));
  }

  void add_cors(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Origin")) return;
    res.set_header("Vary", "Origin");
    std::string origin = req.get_header_value("Origin");
    if (allowed_origin(origin)) res.set_header("Access-Control-Allow-Origin", origin);
  }

  // Path, method, Host and preflight: the answers that need no body.
  bool answer_without_body(const httplib::Request& req, httplib::Response& res) {
    // The cross-origin policy wraps the whole router, so these answers carry it too.
    if (req.path != "/mcp") {
      res.status = 404;
      add_cors(req, res);
      return true;
    }
    if (req.method != "POST" && req.method != "OPTIONS") {
      res.status = 405;
      res.set_header("Allow", "POST");
      add_cors(req, res);
      return true;
    }
    if (req.get_header_value_count("Host") != 1 || !allowed_host(req.get_header_value("Host"), port)) {
      plain(res, 403, "Forbidden: Host is not this computer's loopback address");
      return true;
    }
    if (req.method == "OPTIONS") {
      res.status = 200;
      res.set_header("Access-Control-Allow-Methods", "POST");
      res.set_header("Access-Control-Allow-Headers", "*");
      add_cors(req, res);
      return true;
    }
    add_cors(req, res);
    if (req.has_header("Origin") && !allowed_origin(req.get_header_value("Origin"))) {
      plain(res, 403, "Forbidden: cross-origin requests from this origin are not allowed");
      return true;
    }
    return false;
  }

  void handle_post(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::string body;
    bool too_long = false;
    auto read_body = [&] {
      return reader([&](const char* data, std::size_t len) {
        if (body.size() + len > kMaxBodyBytes) {
          too_long = true;
          return false;
        }
        body.append(data, len);
        return true;
      });
    };
    // Refusals before the body is read still drain it so that the connection
    // stays usable; a failed drain closes it and keeps the refusal's status.
    auto drain = [&] {
      const int status = res.status;
      if (!read_body() || too_long) res.set_header("Connection", "close");
      res.status = status;
    };
    auto refuse = [&](int status, std::string text) {
      drain();
      plain(res, status, std::move(text));
    };
    if (answer_without_body(req, res)) return drain();
    std::string_view target = req.target;
    std::size_t q = target.find('?');
    auto token = token_from_query(q == std::string_view::npos ? std::string_view{} : target.substr(q + 1));
    if (!token) return refuse(400, "Failed to deserialize query string: " + token.error().message);
    if (!req.has_header("Content-Type") || !is_json_media_type(req.get_header_value("Content-Type"))) {
      return refuse(415, "Expected request with `Content-Type: application/json`");
    }
    bool ok = read_body();
    if (too_long || (!ok && res.status == 413)) {
      res.set_header("Connection", "close");
      return plain(res, 413, "Failed to buffer the request body: length limit exceeded");
    }
    if (!ok) {
      res.set_header("Connection", "close");
      return plain(res, 400, "Failed to buffer the request body: the connection ended early");
    }
    ReadOutcome read = read_json_rpc_request(body);
    if (read.fault == ReadFault::Syntax) {
      return plain(res, 400, "Failed to parse the request body as JSON: " + read.description);
    }
    if (read.fault == ReadFault::Shape) {
      return plain(res, 422, "Failed to deserialize the JSON body into the target type: " + read.description);
    }
    RpcAnswer answer = handle_json_rpc(context, read.request, *token);
    res.status = answer.status;
    if (answer.status == 202) {
      res.body.clear();
      return;
    }
    res.set_content(std::move(answer.body), "application/json");
  }
};

McpServer::McpServer(ToolHost* host, ServerOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& im = *impl_;
  im.host = host;
  im.options = std::move(options);
  im.context.host = host;
  im.context.limiter = im.options.limiter;
  im.context.check_token = im.options.check_token
                               ? im.options.check_token
                               : std::function<bool(std::string_view)>([](std::string_view p) { return check_mcp_token(p); });
  im.context.stopping = &im.stopping;

  const std::size_t threads = std::max<std::size_t>(4, im.options.threads);
  im.http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  im.http.set_payload_max_length(kMaxBodyBytes);
  // SO_REUSEADDR only: with SO_REUSEPORT a second instance would bind the same
  // port and silently share the requests.
  im.http.set_socket_options([](socket_t sock) {
    int yes = 1;
    (void)::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // No logger is installed: request lines carry the token.
  im.http.set_pre_routing_handler([&im](const httplib::Request& req, httplib::Response& res) {
    // Requests that carry a body go to the content-reader route, which reads it itself.
    if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    im.answer_without_body(req, res);
    // A body we did not read would be taken for the next request.
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      res.set_header("Connection", "close");
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  auto with_reader = [&im](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    im.handle_post(req, res, reader);
  };
  im.http.Post(".*", with_reader);
  im.http.Put(".*", with_reader);
  im.http.Patch(".*", with_reader);
}

McpServer::~McpServer() { stop(); }

Result<std::uint16_t> McpServer::bind() {
  Impl& im = *impl_;
  errno = 0;
  if (im.options.port == 0) {
    int port = im.http.bind_to_any_port("127.0.0.1");
    if (port <= 0) return fail(errno ? os_error_text(errno) : "bind failed");
    im.port = static_cast<std::uint16_t>(port);
  } else {
    if (!im.http.bind_to_port("127.0.0.1", im.options.port)) return fail(errno ? os_error_text(errno) : "bind failed");
    im.port = im.options.port;
  }
  return im.port;
}

bool McpServer::serve() { return impl_->http.listen_after_bind(); }

void McpServer::stop() {
  impl_->stopping = true;
  impl_->http.stop();
}

std::uint16_t McpServer::port() const { return impl_->port; }
std::uint16_t McpServer::requested_port() const { return impl_->options.port; }

void bind_and_serve(McpServer& server, const EventEmitter& emit) {
  const std::uint16_t port = server.requested_port();
  auto bound = server.bind();
  if (!bound) {
    diag(fmt::format("[MCP] ポート{}のバインドに失敗しました: {}", port, bound.error().message));
    std::string message = fmt::format(
        "MCPサーバーのポート{}が使用中です。別のアプリが占有している可能性があります。設定からポートを変更してvelistraを再起動してください。",
        port);
    if (emit) emit("mcp_port_error", nlohmann::ordered_json(message));
    return;
  }
  diag(fmt::format("[MCP] サーバー起動: http://127.0.0.1:{}/mcp", port));
  if (!server.serve()) diag("[MCP] サーバーエラー: the listening socket failed");
}

}  // namespace velistra::mcp
