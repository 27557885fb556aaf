#pragma once
// The one-request HTTP client of HTTP_GET and HTTP_POST, on libcurl. Every
// URL it connects to (the first and each redirect target) passes the host
// guard, and the connection is pinned to the addresses that were checked.
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "script/executor/host_policy.h"

namespace velistra::script {

struct HttpFetch {
  std::string url;
  std::optional<std::string> json_body;  // POST with "Content-Type: application/json" when set
};

struct HttpOptions {
  std::chrono::milliseconds timeout{30000};  // the whole exchange, redirects included
  int max_redirects = 10;
  // The body as received (after its content coding) and as decoded.
  std::size_t max_body = 10 * 1024 * 1024;
  std::function<HostCheck(std::string_view url)> check_host = [](std::string_view url) { return check_url_host(url); };
};

struct HttpError {
  enum Kind { Client, Request, Blocked, TooLarge, Stopped };
  Kind kind = Request;
  std::string text;  // the client's error text, or for Blocked the refused URL
};

// The response body decoded to UTF-8 by the charset of its content type
// (UTF-8 when none is named). The status code is not examined. A set `stop`
// (the run's stop) or the program's end cuts the transfer short within 50 ms.
std::expected<std::string, HttpError> http_fetch(const HttpFetch& request, const HttpOptions& options = {},
                                                 const std::atomic<bool>* stop = nullptr);

}  // namespace velistra::script
