// The update facility's transfers on WinHTTP, under the libcurl version's
// rules: https only, the server's certificate checked against the system's
// store, redirects followed by hand and only to https, an HTTP error status
// fails, a size cap, the connect and stall deadlines, and the program's end
// cuts the transfer short (the handles are asynchronous, so no wait outlasts
// it: core/os/winhttp_async.h). FetchOptions::ca_file has no meaning here:
// the system's store decides.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>

#include <fmt/format.h>

#include "core/ending.h"
#include "core/os/win32.h"
#include "core/os/winhttp_async.h"
#include "update/https_get.h"

namespace velistra::update {

namespace {

// Five redirects are followed; a sixth fails.
constexpr int kMaxRedirects = 5;

// Holds its own copies of the parts, so it outlives the text it was cracked from.
struct Url {
  std::wstring scheme;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
};

std::optional<Url> crack(std::string_view text) {
  const std::wstring wide = os::widen(text);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Nonzero lengths with null pointers ask WinHTTP to point into the input instead of copying. The
  // pointers lead into `wide`, which therefore has to live until the parts are assigned below.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (wide.empty() || !::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
  Url url;
  url.scheme.assign(parts.lpszScheme, parts.dwSchemeLength);
  url.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  url.port = parts.nPort;
  url.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The query is reported apart from the path and is joined on again: "/a" and "?x=1" give
  // "/a?x=1".
  if (parts.lpszExtraInfo) url.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (url.path.empty()) url.path = L"/";
  if (url.host.empty()) return std::nullopt;
  return url;
}

std::string error_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "the server did not answer in time";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "could not connect to the server";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "could not resolve the server's name";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return fmt::format("the server's certificate is not trusted (WinHTTP error {})", code);
    // Wine ends the handshake this way when it does not trust the certificate.
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return fmt::format("the secure connection failed: the server's certificate may not be trusted (WinHTTP error {})",
                         code);
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection was broken";
    default: return fmt::format("WinHTTP error {}", code);
  }
}

// Gives nothing when the header is absent or does not begin with a number; https_get then relies
// on counting the bytes received.
std::optional<std::uint64_t> content_length(const os::AsyncRequest& request) {
  const auto text = request.header(WINHTTP_QUERY_CONTENT_LENGTH);
  if (!text) return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long long n = std::wcstoull(text->c_str(), &end, 10);
  if (end == text->c_str()) return std::nullopt;
  return n;
}

// A Location relative to the address it came from.
std::string resolve(const Url& from, const std::string& target) {
  if (target.find("://") != std::string::npos) return target;
  std::string base = fmt::format("{}://{}:{}", os::narrow(from.scheme), os::narrow(from.host), from.port);
  if (target.starts_with("/")) return base + target;
  // The query is cut off first, so that a slash inside it is not taken for the last path
  // separator. From "/a/b?x=/y", the target "c.exe" resolves to "/a/c.exe" on the same host and
  // port.
  const std::string path = os::narrow(from.path.substr(0, from.path.find(L'?')));
  return base + path.substr(0, path.rfind('/') + 1) + target;
}

}  // namespace

Status require_https(std::string_view url, std::string_view what) {
  const auto parts = crack(url);
  if (!parts) return fail(fmt::format("the {} is not a valid URL: {}", what, url));
  if (::CompareStringOrdinal(parts->scheme.c_str(), -1, L"https", -1, TRUE) != CSTR_EQUAL)
    return fail(fmt::format("the {} must be an https URL: {}", what, url));
  return {};
}

// Each pass of the loop makes one request: open, send, receive, then read the body of a 2xx
// answer. A step runs only if the one before ended as Done. The tests after them pick a single
// reason for a failure, so their order matters. Only a redirect starts another pass; everything
// else returns.
Result<std::string> https_get(const std::string& url, std::string_view failure_prefix, const FetchOptions& options,
                              const ProgressSink& progress) {
  using Clock = std::chrono::steady_clock;
  using Outcome = os::AsyncRequest::Outcome;
  const auto failed = [&](std::string_view reason) { return fail(fmt::format("{}: {}", failure_prefix, reason)); };
  const auto ms = [](auto d) {
    // The cap leaves room for the 5000 added to the stall time below, which would otherwise
    // overflow an int.
    return static_cast<int>(std::min<long long>(std::chrono::milliseconds(d).count(), INT_MAX - 5000));
  };
  const int connect_ms = ms(options.connect_timeout);
  const int stall_ms = ms(options.stall_timeout);

  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    // Runs for every hop before a connection is opened, so a redirect to plain http fails without
    // being contacted.
    if (auto s = require_https(current, redirects ? "redirect target" : "address"); !s)
      return failed(s.error().message);
    const auto parts = crack(current);
    // WinHTTP's own send and receive timeouts lie past the stall deadline,
    // so that the deadline alone answers, with its own text.
    auto opened = os::AsyncRequest::open({.host = parts->host,
                                          .port = parts->port,
                                          .path = parts->path,
                                          .resolve_ms = connect_ms,
                                          .connect_ms = connect_ms,
                                          .send_ms = stall_ms + 5000,
                                          .receive_ms = stall_ms + 5000});
    if (!opened) {
      if (!opened.error().of_request) return failed("the HTTP client could not start");
      return failed(error_text(opened.error().code));
    }
    os::AsyncRequest& request = *opened;

    // Each wait gives up at the program's end, or once nothing came for
    // the stall deadline.
    auto last = Clock::now();
    // Reads `last` by reference, so each update below moves the deadline. With a stall time of 60
    // s, a chunk after 59 s allows another 60 s; the limit is on silence, not on the total time.
    const auto cut = [&] { return program_ending() || Clock::now() - last >= options.stall_timeout; };
    std::string body;
    bool too_large = false;
    bool started = false;
    DWORD status = 0;
    std::optional<std::string> broken;
    Outcome outcome = request.send({}, {}, cut);
    if (outcome == Outcome::Done) {
      last = Clock::now();
      outcome = request.receive(cut);
    }
    if (outcome == Outcome::Done) {
      status = request.status();
      const auto announced = content_length(request);
      // Bodies of other statuses are not read, and a redirect hop sends no event to the sink.
      if (status >= 200 && status < 300) {
        // An announced length over the cap fails before Started is sent and before the body is
        // read.
        if (announced && *announced > options.max_bytes) {
          too_large = true;
        } else {
          if (progress) progress(DownloadEvent{DownloadEvent::Started, announced, 0});
          started = true;
          // Restarts the deadline, so time spent in the sink does not count as the server's
          // silence.
          last = Clock::now();
          outcome = request.read_body(
              [&](const char* data, DWORD got) {
                last = Clock::now();
                // Checked before appending, so the body never grows past the cap, even when the
                // length was not announced or was too low. With a cap of 100 and 90 bytes held, 20
                // more are refused.
                if (body.size() + got > options.max_bytes) {
                  too_large = true;
                  return false;
                }
                body.append(data, got);
                if (progress) progress(DownloadEvent{DownloadEvent::Progress, std::nullopt, got});
                return true;
              },
              cut);
          // A connection closed early can still end as Done; 800 bytes of an announced 1000 would
          // otherwise pass as a whole body. Without an announced length there is nothing to
          // compare with.
          if (outcome == Outcome::Done && !too_large && announced && body.size() != *announced)
            broken = fmt::format("the connection closed with {} of {} bytes", body.size(), *announced);
        }
      }
    }
    // Asked first because the program's end also cuts a wait, and the next line would report that
    // as a timeout.
    if (program_ending()) return failed("the program is ending");
    if (outcome == Outcome::Cut) return failed(error_text(ERROR_WINHTTP_TIMEOUT));
    if (broken) return failed(*broken);
    // Tested before Failed, because here the callback itself refused the data and the size is the
    // real reason.
    if (too_large) return failed(fmt::format("the response is larger than {} bytes", options.max_bytes));
    if (outcome == Outcome::Failed) return failed(error_text(request.error()));
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      const std::string target = os::narrow(request.header(WINHTTP_QUERY_LOCATION).value_or(L""));
      if (target.empty()) return failed(fmt::format("the server answered {} without a Location", status));
      // `redirects` counts the hops already followed: at the fifth redirect 4 + 1 passes, at the
      // sixth 5 + 1 exceeds the limit.
      if (redirects + 1 > kMaxRedirects) return failed("too many redirects");
      // Resolved against the address of this hop, not the original url, so a chain of relative
      // targets works.
      current = resolve(*parts, target);
      continue;
    }
    // Also catches 3xx answers that are not followed, such as 304.
    if (status < 200 || status >= 300) return failed(fmt::format("the server answered HTTP {}", status));
    if (progress) {
      if (!started) progress(DownloadEvent{DownloadEvent::Started, std::nullopt, 0});
      // Sent only on success; after a failure the sink gets no closing event, and the caller
      // learns of it from the result.
      progress(DownloadEvent{DownloadEvent::Finished, std::nullopt, 0});
    }
    return body;
  }
}

}  // namespace velistra::update
