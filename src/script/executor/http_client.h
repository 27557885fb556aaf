#pragma once
// The one-request HTTP client of HTTP_GET and HTTP_POST, on libcurl (WinHTTP
// on Windows). Every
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

// What both clients share.
std::string lower_ascii(std::string s);
bool is_redirect(long status);
// After the `hop`-th response, a redirect to `target`: `url` becomes the
// target and a 303, or a 301/302 of a POST, drops the body (a GET follows);
// or the error that ends the fetch.
std::optional<HttpError> follow_redirect(int hop, const HttpOptions& options, long status, const std::string& target,
                                         std::string& url, std::optional<std::string>& body);

}  // namespace velistra::script
