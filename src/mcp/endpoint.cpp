/*
 * Judges an HTTP request in two stages and builds its answer, without touching a socket. The head
 * check either refuses at once or yields the decoded token and the cross-origin headers, which the
 * caller passes on so that later answers carry them. The body check then reads the JSON-RPC
 * request and leaves either a finished answer or a tool call for the caller to run. The loop at
 * the end shows the order the steps need: head, body, tool, serialized answer.
 */
#include "mcp/endpoint.h"

#include <fmt/format.h>

#include <cctype>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include "mcp/tools.h"

namespace velistra::mcp {

namespace {

constexpr std::string_view kPlain = "text/plain; charset=utf-8";

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, so the byte goes through
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_json_media_type(std::string_view value) {
  // Parameters are cut off before the comparison: "Application/JSON; charset=utf-8" becomes
  // "application/json". Without a semicolon, find gives npos and the whole value is kept.
  std::string type = lower(trim_ascii(value.substr(0, value.find(';'))));
  if (type == "application/json") return true;
  // "application/" (12) and "+json" (5) make 17 characters, so a longer text has a name between
  // them: "application/a+json" passes, "application/+json" does not.
  return type.starts_with("application/") && type.ends_with("+json") && type.size() > 17;
}

// The origins that get the cross-origin header.
bool allowed_origin(std::string_view origin) {
  return origin == "http://localhost" || origin == "http://127.0.0.1" || origin == kShellOrigin;
}

// A page served by this server itself (a client that names the server as
// its origin) is no foreign page.
bool own_origin(std::string_view origin, std::uint16_t port) {
  return origin == fmt::format("http://127.0.0.1:{}", port) || origin == fmt::format("http://localhost:{}", port);
}

// Host must name the loopback server itself, so a page whose name was rebound
// to 127.0.0.1 is refused.
bool allowed_host(std::string_view host, std::uint16_t port) {
  std::string h = lower(host);
  // The port may be left out, but a given one must be this server's. With port 8080,
  // "localhost:8080" becomes "localhost", while "localhost:9090" keeps its suffix, fails to parse
  // as an address below and is refused.
  if (const std::string suffix = fmt::format(":{}", port); h.ends_with(suffix)) h.resize(h.size() - suffix.size());
  if (h == "localhost") return true;
  // A loopback literal of either family ("127.0.0.1", "[::1]") is this computer.
  boost::system::error_code ec;
  // IPv6 needs its brackets here; a bare "::1" reaches the IPv4 parser and is refused.
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
    const auto v6 = boost::asio::ip::make_address_v6(h.substr(1, h.size() - 2), ec);
    return !ec && v6.is_loopback();
  }
  const auto v4 = boost::asio::ip::make_address_v4(h, ec);
  return !ec && v4.is_loopback();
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
    // Both digits stay -1 unless they are present and valid, and the bounds are tested before each
    // read. "%41" gives 4 and 1, so 4 * 16 + 1 = 65, the letter A; for "%4" at the end or "%zz"
    // only the percent sign is copied and the rest is read as ordinary text.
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
    // Without an ampersand this was the last pair, and the emptied view ends the loop.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    // The name is decoded before it is compared, so "%74oken=x" is a token too and counts as a
    // duplicate.
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = form_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (name == "token") {
      // The optional records presence, not content: "token&token=x" fails although the first value
      // is empty.
      if (token) return fail("duplicate field `token`");
      token = std::move(value);
    }
  }
  return token.value_or(std::string());
}

std::string_view reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

}  // namespace

HttpAnswer plain_answer(int status, std::string body) {
  HttpAnswer a;
  a.status = status;
  a.headers.emplace_back("Content-Type", kPlain);
  a.body = std::move(body);
  return a;
}

// The order of the checks decides which status wins when several would fail: a wrong path is 404
// whatever the Host says, and a bad Host is 403 before the query is looked at.
HeadCheck check_head(const HttpRequest& head, std::uint16_t port) {
  HeadCheck out;
  // The cross-origin policy wraps the whole router, so refusals carry it too.
  const std::string* origin = head.header("Origin");
  if (origin) {
    // Sent for refused origins as well, because the answer depends on Origin and a cache must not
    // reuse it for another one.
    out.cors.emplace_back("Vary", "Origin");
    if (allowed_origin(*origin)) out.cors.emplace_back("Access-Control-Allow-Origin", *origin);
  }
  auto refuse = [&](HttpAnswer answer, bool with_cors) {
    if (with_cors) answer.headers.insert(answer.headers.end(), out.cors.begin(), out.cors.end());
    out.refusal = std::move(answer);
    return out;
  };
  if (head.path() != "/mcp") return refuse(HttpAnswer{404, {}, {}, false}, true);
  if (head.method != "POST" && head.method != "OPTIONS") {
    return refuse(HttpAnswer{405, {{"Allow", "POST"}}, {}, false}, true);
  }
  const std::string* host = head.header("Host");
  // The count comes first so that a missing Host, for which the pointer is null, is never
  // dereferenced. Two Host fields are refused even if both name loopback.
  if (head.header_count("Host") != 1 || !allowed_host(*host, port)) {
    return refuse(plain_answer(403, "Forbidden: Host is not this computer's loopback address"), false);
  }
  // A preflight is answered before the origin is judged. A foreign origin gets no
  // Access-Control-Allow-Origin, so its browser does not go on to the real request.
  if (head.method == "OPTIONS") {
    return refuse(
        HttpAnswer{200, {{"Access-Control-Allow-Methods", "POST"}, {"Access-Control-Allow-Headers", "*"}}, {}, false},
        true);
  }
  // A request without an Origin header passes, as clients other than browsers usually send none.
  if (origin && !allowed_origin(*origin) && !own_origin(*origin, port)) {
    return refuse(plain_answer(403, "Forbidden: cross-origin requests from this origin are not allowed"), true);
  }
  auto token = token_from_query(head.query());
  if (!token) return refuse(plain_answer(400, "Failed to deserialize query string: " + token.error().message), true);
  out.token = std::move(*token);
  const std::string* type = head.header("Content-Type");
  if (!type || !is_json_media_type(*type)) {
    return refuse(plain_answer(415, "Expected request with `Content-Type: application/json`"), true);
  }
  return out;
}

HttpAnswer rpc_http_answer(RpcAnswer answer, const HeadCheck& head) {
  HttpAnswer a;
  a.status = answer.status;
  // A 202 goes out with neither media type nor body.
  if (answer.status != 202) {
    a.headers.emplace_back("Content-Type", "application/json");
    a.body = std::move(answer.body);
  }
  a.headers.insert(a.headers.end(), head.cors.begin(), head.cors.end());
  return a;
}

BodyCheck check_body(const RpcContext& context, const HeadCheck& head, std::string_view body) {
  BodyCheck out;
  auto plain = [&](int status, std::string text) {
    HttpAnswer a = plain_answer(status, std::move(text));
    a.headers.insert(a.headers.end(), head.cors.begin(), head.cors.end());
    out.answer = std::move(a);
    return out;
  };
  ReadOutcome read = read_json_rpc_request(body);
  if (read.fault == ReadFault::Syntax)
    return plain(400, "Failed to parse the request body as JSON: " + read.description);
  if (read.fault == ReadFault::Shape) {
    return plain(422, "Failed to deserialize the JSON body into the target type: " + read.description);
  }
  RpcPlan plan = plan_json_rpc(context, read.request, head.token);
  // On return exactly one of call and answer is set, and callers may use call whenever answer is
  // empty.
  if (plan.call) {
    out.call = std::move(plan.call);
  } else {
    out.answer = rpc_http_answer(std::move(plan.answer), head);
  }
  return out;
}

std::string serialize_answer(const HttpAnswer& answer, bool keep_alive) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", answer.status, reason(answer.status));
  for (const auto& [name, value] : answer.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  // Written for an empty body too, so that a client on a kept connection knows where the answer
  // ends.
  out += fmt::format("Content-Length: {}\r\n", answer.body.size());
  if (!keep_alive || answer.close) out += "Connection: close\r\n";
  out += "\r\n";
  out += answer.body;
  return out;
}

std::string answer_http_bytes(const RpcContext& context, std::uint16_t port, std::string_view bytes) {
  std::string out;
  HttpRequestReader reader;
  std::optional<HeadCheck> head;
  while (true) {
    // The reader stops at the end of a head or request and reports how much it took; the remaining
    // bytes wait for the next round.
    bytes.remove_prefix(reader.feed(bytes));
    switch (reader.state()) {
      case HttpRequestReader::State::NeedMore: return out;
      case HttpRequestReader::State::Failed: {
        const HttpFault f = reader.fault();
        HttpAnswer a = f == HttpFault::HeadTooLarge ? plain_answer(431, "Request header fields too large")
                       : f == HttpFault::BodyTooLarge
                           ? plain_answer(413, "Failed to buffer the request body: length limit exceeded")
                           : plain_answer(400, "Bad request");
        // After a fault the start of a next request is unknown, so reading ends here, with the
        // earlier answers kept.
        return out + serialize_answer(a, false);
      }
      case HttpRequestReader::State::HeadDone:
        head = check_head(reader.request(), port);
        // The reader takes no more bytes until this call. A refused request's body is still read
        // but not stored, so that the next request begins at the right byte.
        reader.read_body(!head->refusal);
        continue;
      case HttpRequestReader::State::Done: {
        HttpRequest req = reader.take();
        HttpAnswer a;
        if (head->refusal) {
          a = std::move(*head->refusal);
        } else {
          BodyCheck body = check_body(context, *head, req.body);
          a = body.answer
                  ? std::move(*body.answer)
                  : rpc_http_answer(answer_tool_call(*body.call, call_tool(*context.app, body.call->name,
                                                                           body.call->arguments, context.stopping)),
                                    *head);
        }
        out += serialize_answer(a, req.keep_alive);
        // Whatever follows a request that ends the connection is left unanswered.
        if (!req.keep_alive) return out;
        reader.reset();
        head.reset();
        continue;
      }
    }
  }
}

}  // namespace velistra::mcp
