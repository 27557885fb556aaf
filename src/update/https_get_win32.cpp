// The update facility's transfers on WinHTTP, under the libcurl version's
// rules: https only, the server's certificate checked against the system's
// store, redirects followed by hand and only to https, an HTTP error status
// fails, a size cap, the connect and stall deadlines, and the program's end
// cuts the transfer short. FetchOptions::ca_file has no meaning here: the
// system's store decides.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/ending.h"
#include "core/os/win32.h"
#include "update/https_get.h"

namespace velistra::update {

namespace {

constexpr int kMaxRedirects = 5;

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
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (wide.empty() || !::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
  Url url;
  url.scheme.assign(parts.lpszScheme, parts.dwSchemeLength);
  url.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  url.port = parts.nPort;
  url.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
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

struct HandleCloser {
  void operator()(HINTERNET h) const {
    if (h) ::WinHttpCloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Closes the request once the program is asked to end, which makes the
// blocked WinHTTP call return; `fired` tells the owner, once the watch is
// gone, that the handle is closed already.
class EndWatch {
 public:
  EndWatch(HINTERNET request, bool& fired) : request_(request), fired_(fired), thread_([this] { watch(); }) {}
  ~EndWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (program_ending()) {
        fired_ = true;
        ::WinHttpCloseHandle(request_);
        return;
      }
      wake_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

  HINTERNET request_;
  bool& fired_;  // written by the watch's thread, read after its join
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

DWORD header_number(HINTERNET request, DWORD query, bool& present) {
  DWORD value = 0, size = sizeof value;
  present = ::WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value,
                                  &size, WINHTTP_NO_HEADER_INDEX);
  return value;
}

std::optional<std::uint64_t> content_length(HINTERNET request) {
  wchar_t text[32] = {};
  DWORD size = sizeof text;
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long long n = std::wcstoull(text, &end, 10);
  if (end == text) return std::nullopt;
  return n;
}

std::string location(HINTERNET request) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return {};
  text.resize(size / sizeof(wchar_t));
  return os::narrow(text);
}

// A Location relative to the address it came from.
std::string resolve(const Url& from, const std::string& target) {
  if (target.find("://") != std::string::npos) return target;
  std::string base = fmt::format("{}://{}:{}", os::narrow(from.scheme), os::narrow(from.host), from.port);
  if (target.starts_with("/")) return base + target;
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

Result<std::string> https_get(const std::string& url, std::string_view failure_prefix, const FetchOptions& options,
                              const ProgressSink& progress) {
  const auto failed = [&](std::string_view reason) { return fail(fmt::format("{}: {}", failure_prefix, reason)); };
  Handle session(
      ::WinHttpOpen(L"velistra", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failed("the HTTP client could not start");
  const int connect_ms = static_cast<int>(std::chrono::milliseconds(options.connect_timeout).count());
  const int stall_ms = static_cast<int>(std::chrono::milliseconds(options.stall_timeout).count());
  ::WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, stall_ms, stall_ms);

  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    if (auto s = require_https(current, redirects ? "redirect target" : "address"); !s)
      return failed(s.error().message);
    const auto parts = crack(current);
    Handle connection(::WinHttpConnect(session.get(), parts->host.c_str(), parts->port, 0));
    if (!connection) return failed(error_text(::GetLastError()));
    Handle request(::WinHttpOpenRequest(connection.get(), L"GET", parts->path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request) return failed(error_text(::GetLastError()));
    // Every redirect passes the https rule above before it is followed.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

    std::string body;
    bool too_large = false;
    bool started = false;
    DWORD status = 0;
    DWORD error = 0;
    bool ended = false;
    std::optional<std::string> broken;
    {
      EndWatch watch(request.get(), ended);
      const auto step = [&](BOOL ok) {
        if (!ok && !error) error = ::GetLastError();
        return ok && !program_ending();
      };
      if (step(::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                    0)) &&
          step(::WinHttpReceiveResponse(request.get(), nullptr))) {
        bool present = false;
        status = header_number(request.get(), WINHTTP_QUERY_STATUS_CODE, present);
        const auto announced = content_length(request.get());
        if (status >= 200 && status < 300) {
          if (announced && *announced > options.max_bytes) {
            too_large = true;
          } else {
            if (progress) progress(DownloadEvent{DownloadEvent::Started, announced, 0});
            started = true;
            char buf[16 * 1024];
            for (;;) {
              DWORD got = 0;
              if (!step(::WinHttpReadData(request.get(), buf, sizeof buf, &got))) break;
              if (got == 0) break;
              if (body.size() + got > options.max_bytes) {
                too_large = true;
                break;
              }
              body.append(buf, got);
              if (progress) progress(DownloadEvent{DownloadEvent::Progress, std::nullopt, got});
            }
            if (!error && !too_large && announced && body.size() != *announced)
              broken = fmt::format("the connection closed with {} of {} bytes", body.size(), *announced);
          }
        }
      }
    }
    if (ended || program_ending()) {
      if (ended) (void)request.release();  // the watch closed it
      return failed("the program is ending");
    }
    if (broken) return failed(*broken);
    if (too_large) return failed(fmt::format("the response is larger than {} bytes", options.max_bytes));
    if (error) return failed(error_text(error));
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      const std::string target = location(request.get());
      if (target.empty()) return failed(fmt::format("the server answered {} without a Location", status));
      if (redirects + 1 > kMaxRedirects) return failed("too many redirects");
      current = resolve(*parts, target);
      continue;
    }
    if (status < 200 || status >= 300) return failed(fmt::format("the server answered HTTP {}", status));
    if (progress) {
      if (!started) progress(DownloadEvent{DownloadEvent::Started, std::nullopt, 0});
      progress(DownloadEvent{DownloadEvent::Finished, std::nullopt, 0});
    }
    return body;
  }
}

}  // namespace velistra::update
