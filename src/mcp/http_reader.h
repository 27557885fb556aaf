#pragma once
// Reading HTTP/1.1 requests from bytes, with the limits that keep one client
// from taking the endpoint's memory: the request head (request line and
// header fields) is at most kMaxHeadBytes with at most kMaxHeaderFields
// fields, and a body is kept or skipped up to kMaxBodyBytes. It knows nothing
// of sockets, so the server and a fuzzer feed it alike.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http_limits.h"

namespace velistra::mcp {

using http_limits::kMaxBodyBytes;
using http_limits::kMaxHeadBytes;
using http_limits::kMaxHeaderFields;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  int version = 11;    // 10 or 11
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // only when kept
  bool keep_alive = true;
  bool has_body = false;  // a Content-Length above 0, or chunked
  std::optional<std::uint64_t> content_length;
  bool expects_continue = false;  // "Expect: 100-continue"

  std::string_view path() const;
  std::string_view query() const;  // after "?", empty when none
  // The first value of a field (names compare without case), or nullptr.
  const std::string* header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

enum class HttpFault {
  None,
  Malformed,     // not HTTP/1.x
  HeadTooLarge,  // more than kMaxHeadBytes or kMaxHeaderFields
  BodyTooLarge,  // more than kMaxBodyBytes, declared or sent
};

// One request at a time: feed() the bytes as they come until the head is
// there, choose whether to keep the body, feed() on until it is done, then
// take() the request and start the next one with reset().
class HttpRequestReader {
 public:
  enum class State { NeedMore, HeadDone, Done, Failed };

  HttpRequestReader();
  ~HttpRequestReader();
  HttpRequestReader(const HttpRequestReader&) = delete;
  HttpRequestReader& operator=(const HttpRequestReader&) = delete;

  // Uses what it can of `bytes` and says how much; the caller keeps the rest
  // and offers it again with more. It stops once the head is complete.
  std::size_t feed(std::string_view bytes);
  State state() const;
  HttpFault fault() const;
  // After HeadDone: keep the body in the request, or only count it; a body
  // longer than `limit` (at most kMaxBodyBytes) fails as BodyTooLarge.
  void read_body(bool keep, std::size_t limit = kMaxBodyBytes);
  // Some byte of this request (other than blank lines before it) arrived.
  bool started() const;
  const HttpRequest& request() const;
  HttpRequest take();
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Every complete request in `bytes`, in order, read as the server reads them
// (bodies kept); stops at the first fault, which `fault` receives.
std::vector<HttpRequest> read_http_requests(std::string_view bytes, HttpFault* fault = nullptr);

}  // namespace velistra::mcp
