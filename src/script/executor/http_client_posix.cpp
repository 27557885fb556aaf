/*
 * Performs one HTTP exchange per hop on a fresh libcurl handle until a response is no redirect.
 * Each hop passes the host check first; the approved addresses then bind the transfer twice, as a
 * fixed name entry for libcurl and as the list that open_checked_socket compares with every socket
 * target. One deadline and one size cap come from the options, and the url and body carried
 * between hops change only through follow_redirect.
 */
#include "script/executor/http_client.h"

#include <curl/curl.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "core/ending.h"
#include "script/executor/charset.h"
#include "update/curl_perform.h"

namespace velistra::script {
namespace {

// Has to run before the first handle is made; call_once keeps concurrent fetches from initialising
// libcurl twice.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string bytes;
  std::size_t max = 0;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto& body = *static_cast<Body*>(user);
  // Counted as decoded, so a small compressed body cannot grow past the cap.
  if (body.bytes.size() + size * n > body.max) {
    // Returning fewer bytes than were offered makes libcurl abort with a write error. The flag
    // lets http_fetch tell the cap from other failures.
    body.too_large = true;
    return 0;
  }
  body.bytes.append(data, size * n);
  return size * n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

bool same_address(const IpAddress& a, const IpAddress& b) { return a.v6 == b.v6 && a.bytes == b.bytes; }

// Every socket libcurl opens must lead to an address the guard approved for
// this hop, whatever way libcurl came by it.
curl_socket_t open_checked_socket(void* approved, curlsocktype, curl_sockaddr* target) {
  IpAddress a;
  // Family and length are both checked before the cast, so the address is read only from a
  // structure large enough to hold it.
  if (target->family == AF_INET && target->addrlen >= sizeof(sockaddr_in)) {
    std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in*>(&target->addr)->sin_addr, 4);
  } else if (target->family == AF_INET6 && target->addrlen >= sizeof(sockaddr_in6)) {
    a.v6 = true;
    std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(&target->addr)->sin6_addr, 16);
  } else {
    return CURL_SOCKET_BAD;
  }
  bool ok = false;
  // An empty list approves nothing, so every connection is then refused.
  for (const IpAddress& b : *static_cast<const std::vector<IpAddress>*>(approved)) ok = ok || same_address(a, b);
  if (!ok) return CURL_SOCKET_BAD;
  // SOCK_CLOEXEC keeps the socket from being inherited by a program this process starts.
  return ::socket(target->family, target->socktype | SOCK_CLOEXEC, target->protocol);
}

std::optional<long> port_of(const std::string& url) {
  std::unique_ptr<CURLU, CurlDeleter> h(curl_url());
  if (!h || curl_url_set(h.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* port = nullptr;
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, such as 443 for https.
  if (curl_url_get(h.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK || !port) return std::nullopt;
  const long p = std::strtol(port, nullptr, 10);
  curl_free(port);
  return p;
}

}  // namespace

// The host as libcurl will connect to it.
std::optional<std::string> client_url_host(std::string_view url) {
  std::unique_ptr<CURLU, CurlDeleter> h(curl_url());
  if (!h) return std::nullopt;
  const std::string u(url);
  // With no flags a URL without a scheme is refused, and check_url_host falls back to its own
  // reading.
  if (curl_url_set(h.get(), CURLUPART_URL, u.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  if (curl_url_get(h.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
  std::string result(host);
  curl_free(host);
  return result;
}

std::expected<std::string, HttpError> http_fetch(const HttpFetch& request, const HttpOptions& options,
                                                 const std::atomic<bool>* stop) {
  global_init_once();
  // Set once, before the loop, so redirects share the time instead of each starting anew.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  std::string url = request.url;
  std::optional<std::string> body = request.json_body;
  // Declared outside the loop because libcurl may write to it for as long as a handle lives.
  char errbuf[CURL_ERROR_SIZE];

  for (int hop = 0;; ++hop) {
    const HostCheck check = options.check_host(url);
    if (check.blocked) return std::unexpected(HttpError{HttpError::Blocked, url});

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpError{HttpError::Client, "curl_easy_init failed"});
    CURL* c = curl.get();
    // Cleared for each hop, so a message from an earlier one is not reported.
    errbuf[0] = '\0';
    Body received{{}, options.max_body, false};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are checked and followed below
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");        // a proxy would reach hosts we never checked
    // Keeps libcurl from using signals for timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "velistra");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");

    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Must return here, because libcurl takes a timeout of 0 as no limit.
    if (left.count() <= 0) return std::unexpected(HttpError{HttpError::Request, "operation timed out"});
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));

    // Pin the name to the addresses that passed the guard, so that a second
    // lookup cannot lead somewhere else.
    std::unique_ptr<curl_slist, CurlDeleter> resolve;
    // A literal needs no name entry, as nothing is looked up; the socket callback still checks it.
    if (!parse_ip_literal(check.host) && !check.host.empty()) {
      if (check.addresses.empty())
        return std::unexpected(HttpError{HttpError::Request, "Could not resolve host: " + check.host});
      const auto port = port_of(url);
      if (!port) return std::unexpected(HttpError{HttpError::Request, "URL using bad/illegal format or missing URL"});
      std::string entry = check.host + ":" + std::to_string(*port) + ":";
      for (std::size_t i = 0; i < check.addresses.size(); ++i) {
        if (i) entry += ",";
        const IpAddress& a = check.addresses[i];
        entry += a.v6 ? "[" + a.text() + "]" : a.text();
      }
      resolve.reset(curl_slist_append(nullptr, entry.c_str()));
      curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
    }

    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
    // Only a pointer is handed over; `check` is declared before the handle and so outlives it.
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &check.addresses);

    std::unique_ptr<curl_slist, CurlDeleter> headers;
    if (body) {
      headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // libcurl does not copy these bytes, so body must stay unchanged until the transfer ends;
      // follow_redirect may drop it only afterwards.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = update::perform_until(c, [stop] { return (stop && stop->load()) || program_ending(); });
    // Tested before rc, since exceeding the cap also shows up there as a write error.
    if (received.too_large) return std::unexpected(HttpError{HttpError::TooLarge, {}});
    if (rc == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(HttpError{HttpError::Stopped, {}});
    if (rc != CURLE_OK)
      return std::unexpected(HttpError{HttpError::Request, errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc)});

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    // libcurl gives the target as an absolute URL in memory owned by the handle; it is copied into
    // url before the handle goes.
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    // A redirect status without a target is treated as a final answer and its body returned.
    if (!is_redirect(status) || !location) {
      char* content_type = nullptr;
      curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type);
      std::string text = decode_body(received.bytes, charset_of(content_type));
      // Conversion to UTF-8 can lengthen the text, so the cap is applied again.
      if (text.size() > options.max_body) return std::unexpected(HttpError{HttpError::TooLarge, {}});
      return text;
    }
    if (auto refused = follow_redirect(hop, options, status, location, url, body)) return std::unexpected(*refused);
  }
}

}  // namespace velistra::script
