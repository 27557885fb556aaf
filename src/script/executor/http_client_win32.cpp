// The HTTP client on WinHTTP, with the guarantees of the libcurl one: every
// URL (the first and each redirect target) passes the host guard, a plain
// HTTP connection goes to exactly an address the guard checked (the name
// only in the Host header), and for HTTPS, which WinHTTP resolves itself,
// the status callback closes the request when WinHTTP connects to any
// address the guard did not approve, which cancels it before it is sent on
// Windows (Wine sends it all the same: there only the answer is refused).
// No proxy, no automatic redirect.
//
// The handles are asynchronous (core/os/winhttp_async.h), so no thread of
// ours waits on the network: on a stop, the program's end or the deadline
// the caller closes them, which cancels what WinHTTP is doing, and returns
// at once.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/ending.h"
#include "core/os/win32.h"
#include "core/os/winhttp_async.h"
#include "script/executor/charset.h"
#include "script/executor/http_client.h"

namespace velistra::script {

namespace {

using os::narrow;
using os::widen;

std::string winhttp_error_text(DWORD code) {
  if (code == ERROR_WINHTTP_TIMEOUT) return "Operation timed out";
  if (code == ERROR_WINHTTP_CANNOT_CONNECT) return "Could not connect to server";
  if (code == ERROR_WINHTTP_NAME_NOT_RESOLVED) return "Could not resolve host";
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out;
  if (n && text) {
    out = narrow(std::wstring_view(text, n));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
      out.pop_back();
  }
  if (text) LocalFree(text);
  return out.empty() ? fmt::format("WinHTTP error {}", code) : out;
}

struct UrlParts {
  std::string scheme;  // lower-case
  std::wstring host;   // no brackets
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
};

// The URL read here rather than by WinHttpCrackUrl (Wine's splits a
// bracketed IPv6 host at its first colon): the connection is made to what
// this reading gives, and the guard checks the same host.
std::optional<UrlParts> crack(const std::string& url) {
  const auto sep = url.find("://");
  if (sep == std::string::npos) return std::nullopt;
  UrlParts p;
  p.scheme = lower_ascii(url.substr(0, sep));
  if (p.scheme != "http" && p.scheme != "https") return std::nullopt;
  const std::size_t start = sep + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  std::string_view authority(url.data() + start, end - start);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host, port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  p.port = p.scheme == "https" ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  if (!port.empty()) {
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    p.port = static_cast<INTERNET_PORT>(value);
  }
  p.host = widen(host);
  std::string path = url.substr(end);
  path = path.substr(0, path.find('#'));  // a fragment is the client's own and never sent
  if (path.empty() || path.front() == '?') path.insert(0, "/");
  p.path = widen(path);
  return p;
}

// A Location value made absolute against the URL that answered with it.
std::string resolve_location(const std::string& base, const std::string& location) {
  const auto colon = location.find(':');
  const auto slash = location.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash) && colon > 0) return location;
  const auto scheme_end = base.find("://");
  const std::string scheme = base.substr(0, scheme_end);
  if (location.starts_with("//")) return scheme + ":" + location;
  const auto path_at = base.find('/', scheme_end + 3);
  const std::string origin = path_at == std::string::npos ? base : base.substr(0, path_at);
  if (location.starts_with("/")) return origin + location;
  std::string dir = path_at == std::string::npos ? "/" : base.substr(path_at);
  dir = dir.substr(0, dir.find_first_of("?#"));
  dir = dir.substr(0, dir.rfind('/') + 1);
  return origin + dir + location;
}

// gzip and deflate decoded here, as libcurl does them: WinHTTP's own
// decompression is missing from older systems and from Wine. Any other
// coding is kept as it came.
class BodyDecoder {
 public:
  BodyDecoder(const std::string& coding, std::size_t max) : max_(max) {
    if (coding == "gzip" || coding == "x-gzip") {
      inflating_ = inflateInit2(&z_, 15 + 16) == Z_OK;
    } else if (coding == "deflate") {
      deflate_ = true;
      inflating_ = inflateInit2(&z_, 15) == Z_OK;
    }
  }
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;
  ~BodyDecoder() {
    if (inflating_) inflateEnd(&z_);
  }

  bool add(const char* data, std::size_t n) {
    if (!inflating_) return append(data, n);
    if (ended_) return true;  // bytes after the stream's end are dropped
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(n);
    char out[64 * 1024];
    while (z_.avail_in > 0 && !ended_) {
      z_.next_out = reinterpret_cast<Bytef*>(out);
      z_.avail_out = sizeof out;
      int rc = inflate(&z_, Z_NO_FLUSH);
      // "deflate" sent raw, without its zlib wrapper: read once more as raw.
      if (rc == Z_DATA_ERROR && deflate_ && !retried_ && z_.total_out == 0) {
        retried_ = true;
        inflateEnd(&z_);
        z_ = z_stream{};
        inflating_ = inflateInit2(&z_, -15) == Z_OK;
        if (!inflating_) return bad("Error while processing content unencoding");
        return add(data, n);
      }
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return bad("Error while processing content unencoding: " + std::string(z_.msg ? z_.msg : "invalid data"));
      if (!append(out, sizeof out - z_.avail_out)) return false;
      if (rc == Z_STREAM_END) ended_ = true;
      if (rc == Z_BUF_ERROR) break;
    }
    return true;
  }
  bool finish() { return true; }
  HttpError error() const { return error_; }
  std::string take() { return std::move(bytes_); }

 private:
  bool append(const char* data, std::size_t n) {
    if (bytes_.size() + n > max_) {
      error_ = {HttpError::TooLarge, {}};
      return false;
    }
    bytes_.append(data, n);
    return true;
  }
  bool bad(std::string text) {
    error_ = {HttpError::Request, std::move(text)};
    return false;
  }

  std::size_t max_;
  z_stream z_{};
  bool inflating_ = false, deflate_ = false, retried_ = false, ended_ = false;
  std::string bytes_;
  HttpError error_;
};

bool same_address(const IpAddress& a, const IpAddress& b) { return a.v6 == b.v6 && a.bytes == b.bytes; }

using Clock = std::chrono::steady_clock;

// What cuts a wait short: the run's stop, the program's end, the deadline.
struct Limits {
  const std::atomic<bool>* stop = nullptr;
  Clock::time_point deadline;
  std::chrono::milliseconds timeout{0};  // the whole fetch's, for the text

  std::optional<HttpError> reached() const {
    if ((stop && stop->load()) || program_ending()) return HttpError{HttpError::Stopped, {}};
    if (Clock::now() >= deadline)
      return HttpError{HttpError::Request, fmt::format("Operation timed out after {} milliseconds", timeout.count())};
    return std::nullopt;
  }
};

// One hop's exchange, on an asynchronous request (core/os/winhttp_async.h)
// that refuses a connection to an address the guard did not approve.
struct Exchange {
  // The request.
  UrlParts url;
  std::wstring connect_to;  // the checked address, or the URL's host for HTTPS
  std::vector<IpAddress> approved;
  std::wstring headers;
  std::optional<std::string> body;
  std::size_t max_body = 0;
  DWORD timeout_ms = 0;
  std::optional<os::AsyncRequest> request;

  // The outcome.
  std::optional<HttpError> error;
  DWORD error_code = 0;  // WinHTTP's, for a request that failed
  DWORD status = 0;
  std::string location;
  std::string content_type;
  std::string received;

  // Opens the request; what ends the fetch at once, if anything.
  std::optional<HttpError> open() {
    // Past the deadline, so that the deadline alone answers, with its own text.
    const int t = static_cast<int>(std::min<DWORD>(timeout_ms, INT_MAX - 5000) + 5000);
    // The callback may ask after the fetch gave up: the list goes with it.
    auto approve = [approved = approved](std::wstring_view address) {
      const auto a = parse_ip_literal(narrow(address));
      return a &&
             std::any_of(approved.begin(), approved.end(), [&](const IpAddress& b) { return same_address(*a, b); });
    };
    auto opened = os::AsyncRequest::open({.host = connect_to,
                                          .port = url.port,
                                          .verb = body ? L"POST" : L"GET",
                                          .path = url.path,
                                          .secure = url.scheme == "https",
                                          .resolve_ms = t,
                                          .connect_ms = t,
                                          .send_ms = t,
                                          .receive_ms = t},
                                         std::move(approve));
    if (!opened)
      return HttpError{opened.error().of_request ? HttpError::Request : HttpError::Client,
                       winhttp_error_text(opened.error().code)};
    request.emplace(std::move(*opened));
    return std::nullopt;
  }

  bool failed(DWORD code) {
    error_code = code;
    error = request->refused() ? HttpError{HttpError::Request, "Failed to connect: the address was not checked"}
                               : HttpError{HttpError::Request, winhttp_error_text(code)};
    return false;
  }

  // The whole exchange: the send, the response's head, then the body.
  // Returns what cut it short, if anything.
  std::optional<HttpError> run(const Limits& limits) {
    using Outcome = os::AsyncRequest::Outcome;
    os::AsyncRequest& r = *request;
    std::optional<HttpError> cut;
    const auto reached = [&] { return (cut = limits.reached()).has_value(); };
    const auto went_well = [&](Outcome o) { return o == Outcome::Done || (o == Outcome::Failed && failed(r.error())); };
    if (!went_well(r.send(headers, body.value_or(std::string()), reached)) || !went_well(r.receive(reached)))
      return cut;
    status = r.status();
    location = narrow(r.header(WINHTTP_QUERY_LOCATION).value_or(L""));
    content_type = narrow(r.header(WINHTTP_QUERY_CONTENT_TYPE).value_or(L""));
    // Counted as decoded, so a small compressed body cannot grow past the cap.
    BodyDecoder decoder(lower_ascii(narrow(r.header(WINHTTP_QUERY_CONTENT_ENCODING).value_or(L""))), max_body);
    bool bad = false;
    const Outcome read = r.read_body(
        [&](const char* data, DWORD n) {
          bad = !decoder.add(data, n);
          return !bad;
        },
        reached);
    if (!went_well(read)) return cut;
    if (bad || !decoder.finish()) {
      error = decoder.error();
      return std::nullopt;
    }
    received = decoder.take();
    return std::nullopt;
  }
};

}  // namespace

std::optional<std::string> client_url_host(std::string_view url) {
  auto parts = crack(std::string(url));
  if (!parts) return std::nullopt;
  return narrow(parts->host);
}

std::expected<std::string, HttpError> http_fetch(const HttpFetch& request, const HttpOptions& options,
                                                 const std::atomic<bool>* stop) {
  const auto deadline = Clock::now() + options.timeout;
  const Limits limits{stop, deadline, options.timeout};
  std::string url = request.url;
  std::optional<std::string> body = request.json_body;

  for (int hop = 0;; ++hop) {
    const HostCheck check = options.check_host(url);
    if (check.blocked) return std::unexpected(HttpError{HttpError::Blocked, url});
    auto parts = crack(url);
    if (!parts) {
      const auto sep = url.find("://");
      const std::string scheme = sep == std::string::npos ? std::string() : lower_ascii(url.substr(0, sep));
      if (!scheme.empty() && scheme != "http" && scheme != "https")
        return std::unexpected(HttpError{HttpError::Request, "Protocol \"" + scheme + "\" not supported"});
      return std::unexpected(HttpError{HttpError::Request, "URL using bad/illegal format or missing URL"});
    }
    const std::string host = lower_ascii(narrow(parts->host));
    if (!parse_ip_literal(check.host) && !check.host.empty() && check.addresses.empty())
      return std::unexpected(HttpError{HttpError::Request, "Could not resolve host: " + check.host});

    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(HttpError{HttpError::Request, "Operation timed out"});

    // Plain HTTP goes to a checked address itself and never to a name
    // WinHTTP would resolve; HTTPS needs the name for the certificate, and
    // the callback checks the address WinHTTP found.
    const bool pinned = host == check.host && !check.addresses.empty();
    if (parts->scheme == "http" && !pinned)
      return std::unexpected(HttpError{HttpError::Request, "Failed to connect: the address was not checked"});
    std::vector<std::wstring> targets;
    std::wstring host_header;
    if (parts->scheme == "http") {
      for (const IpAddress& a : check.addresses) targets.push_back(widen(a.text()));
      const bool default_port = parts->port == INTERNET_DEFAULT_HTTP_PORT;
      const std::wstring name = check.host.find(':') != std::string::npos ? L"[" + parts->host + L"]" : parts->host;
      host_header = default_port ? name : name + L":" + std::to_wstring(parts->port);
    } else {
      targets.push_back(parts->host);
    }

    // Each checked address in turn while the connection itself fails, as libcurl tries them.
    std::unique_ptr<Exchange> ex;
    for (std::size_t t = 0; t < targets.size(); ++t) {
      const auto now_left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (now_left.count() <= 0) return std::unexpected(HttpError{HttpError::Request, "Operation timed out"});
      ex = std::make_unique<Exchange>();
      ex->approved = check.addresses;
      ex->url = *parts;
      ex->body = body;
      ex->max_body = options.max_body;
      ex->timeout_ms = static_cast<DWORD>(now_left.count());
      ex->connect_to = targets[t];
      if (!host_header.empty()) ex->headers += L"Host: " + host_header + L"\r\n";
      if (ex->body) ex->headers += L"Content-Type: application/json\r\n";
      ex->headers += L"Accept-Encoding: gzip, deflate\r\n";
      std::optional<HttpError> over = ex->open();
      if (!over) over = ex->run(limits);
      // Closing cancels what WinHTTP still does; what it works on stays until it is over.
      if (ex->request) ex->request->close();
      if (over) return std::unexpected(*over);
      if (!ex->error || ex->error_code != ERROR_WINHTTP_CANNOT_CONNECT) break;
    }
    if (ex->error) return std::unexpected(*ex->error);

    const DWORD status = ex->status;
    if (!is_redirect(status) || ex->location.empty()) {
      const std::optional<std::string> charset =
          ex->content_type.empty() ? std::nullopt : charset_of(ex->content_type.c_str());
      std::string text = decode_body(ex->received, charset);
      if (text.size() > options.max_body) return std::unexpected(HttpError{HttpError::TooLarge, {}});
      return text;
    }
    if (auto refused = follow_redirect(hop, options, status, resolve_location(url, ex->location), url, body))
      return std::unexpected(*refused);
  }
}

}  // namespace velistra::script
