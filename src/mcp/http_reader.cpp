#include "mcp/http_reader.h"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cctype>
#include <limits>

namespace velistra::mcp {

namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Beast's parser does the grammar, the framing (Content-Length, chunked) and
// keep-alive; this class stores what it hands over and applies our limits.
class Parser final : public http::basic_parser<true> {
 public:
  HttpRequest req;
  bool keep_body = false;
  std::uint64_t max_body = kMaxBodyBytes;
  std::uint64_t body_seen = 0;
  std::uint64_t chunk_left = 0;  // of the chunk being read
  bool body_too_large = false;
  bool head_too_large = false;

  Parser() {
    header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
    // Counted below, kept or not. (Beast 1.74 misreads a disabled limit as
    // exceeded, so the limit is set out of reach instead.)
    body_limit(std::numeric_limits<std::uint64_t>::max());
  }

 private:
  void on_request_impl(http::verb, string_view method, string_view target, int version, error_code&) override {
    req.method.assign(method.data(), method.size());
    req.target.assign(target.data(), target.size());
    req.version = version;
  }
  void on_response_impl(int, string_view, int, error_code& ec) override { ec = http::error::bad_version; }
  void on_field_impl(http::field, string_view name, string_view value, error_code& ec) override {
    if (req.headers.size() >= kMaxHeaderFields) {
      head_too_large = true;
      ec = http::error::header_limit;
      return;
    }
    req.headers.emplace_back(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
  }
  void on_header_impl(error_code&) override {
    req.keep_alive = keep_alive();
    req.has_body = chunked() || content_length().value_or(0) > 0;
    if (content_length()) req.content_length = *content_length();
    if (const std::string* expect = req.header("Expect")) req.expects_continue = same_name(*expect, "100-continue");
  }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override {
    if (length && *length > max_body) {
      body_too_large = true;
      ec = http::error::body_limit;
    }
  }
  std::size_t take_body(string_view piece, error_code& ec) {
    if (body_seen + piece.size() > max_body) {
      body_too_large = true;
      ec = http::error::body_limit;
      return 0;
    }
    body_seen += piece.size();
    if (keep_body) req.body.append(piece.data(), piece.size());
    return piece.size();
  }
  std::size_t on_body_impl(string_view piece, error_code& ec) override { return take_body(piece, ec); }
  void on_chunk_header_impl(std::uint64_t size, string_view, error_code&) override { chunk_left = size; }
  std::size_t on_chunk_body_impl(std::uint64_t left, string_view piece, error_code& ec) override {
    const std::size_t n = take_body(piece, ec);
    chunk_left = left - n;
    return n;
  }
  void on_finish_impl(error_code&) override {}
};

}  // namespace

std::string_view HttpRequest::path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::string_view HttpRequest::query() const {
  std::string_view t = target;
  const std::size_t q = t.find('?');
  return q == std::string_view::npos ? std::string_view{} : t.substr(q + 1);
}

const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (same_name(k, name)) return &v;
  return nullptr;
}

std::size_t HttpRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

struct HttpRequestReader::Impl {
  std::unique_ptr<Parser> parser = std::make_unique<Parser>();
  State state = State::NeedMore;
  HttpFault fault = HttpFault::None;
  bool started = false;
  bool head_reported = false;
  // Of an unfinished head: the bytes the parser took already (it takes the
  // request line before the rest is there), and how far it was looked at.
  std::string head_taken;
  std::size_t head_scanned = 0;
};

namespace {

// The parser looks at a head only once it is whole, so a head that arrives in
// pieces would be judged later than the same bytes sent at once. Its
// complete lines so far, closed by a blank line, are given to a parser of
// their own: a fault in them is a fault of the head whatever follows. A line
// is complete once the next one has begun other than with a space or tab (a
// folded field goes on there).
HttpFault probe_bytes(std::string_view bytes) {
  Parser probe;
  error_code ec;
  probe.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
  if (!ec || ec == http::error::need_more) return HttpFault::None;
  return probe.head_too_large || ec == http::error::header_limit ? HttpFault::HeadTooLarge : HttpFault::Malformed;
}

// The bytes as they are, too: the parser checks the fields it can already
// see only on its first look at a head, so a fresh parser over everything so
// far judges it as a head sent at once would be.
std::size_t complete_lines(std::string_view head) {
  for (std::size_t i = head.size(); i-- > 1;)
    if (head[i - 1] == '\n' && head[i] != ' ' && head[i] != '\t') return i;
  return 0;
}

// `scanned`: how much of `head` was looked at before; only a byte after a
// line's end can complete a line.
HttpFault probe_head(std::string_view head, std::size_t scanned) {
  const std::size_t from = std::max<std::size_t>(scanned, 1);
  if (from < head.size() && head.substr(from - 1, head.size() - from).find('\n') != std::string_view::npos) {
    if (const std::size_t end = complete_lines(head); end > 0) {
      std::string closed(head.substr(0, end));
      closed += "\r\n";
      if (const HttpFault fault = probe_bytes(closed); fault != HttpFault::None) return fault;
    }
  }
  return probe_bytes(head);
}

// Whether the parser, between chunks, may already have taken `rest` for the
// last chunk (a line of zeros, possibly with extensions) while the empty line
// after its trailer is still to come. It looks at such bytes again only when
// at least five are there (it asserts so), and with fewer the answer is
// "need more" in any case, so they are held until more come.
bool held_last_chunk(std::string_view rest) {
  if (rest.size() >= 5) return false;
  const std::size_t cr = rest.find('\r');
  if (cr == std::string_view::npos || cr + 1 >= rest.size() || rest[cr + 1] != '\n') return false;
  const std::string_view line = rest.substr(0, cr);
  const std::size_t digits = std::min(line.find_first_not_of("0123456789abcdefABCDEF"), line.size());
  return digits > 0 && line.find_first_not_of('0') >= digits;
}

}  // namespace

HttpRequestReader::HttpRequestReader() : impl_(std::make_unique<Impl>()) {}
HttpRequestReader::~HttpRequestReader() = default;

std::size_t HttpRequestReader::feed(std::string_view bytes) {
  Impl& im = *impl_;
  if (im.state == State::Done || im.state == State::Failed || im.state == State::HeadDone) return 0;
  std::size_t used = 0;
  // Blank lines before a request are allowed and ignored.
  if (!im.started) {
    while (used < bytes.size() && (bytes[used] == '\r' || bytes[used] == '\n')) ++used;
    if (used == bytes.size()) return used;
    im.started = true;
  }
  Parser& p = *im.parser;
  while (used < bytes.size() || (p.is_header_done() && !p.is_done())) {
    error_code ec;
    const bool in_head = !p.is_header_done();
    if (!in_head && p.chunked() && p.chunk_left == 0 && held_last_chunk(bytes.substr(used))) break;
    const std::size_t n = p.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    if (in_head && !p.is_header_done() && (!ec || ec == http::error::need_more)) {
      // Only new complete lines can change what the head's lines so far say.
      const std::string_view rest = bytes.substr(used);
      const std::size_t seen = im.head_taken.size() + rest.size();
      const std::size_t scanned = im.head_scanned;
      im.head_scanned = seen;
      const std::string head = im.head_taken + std::string(rest);
      im.head_taken.append(rest.substr(0, n));
      {
        if (const HttpFault fault = probe_head(head, scanned); fault != HttpFault::None) {
          im.fault = fault;
          im.state = State::Failed;
          return used + n;
        }
      }
    }
    used += n;
    if (ec == http::error::need_more) {
      break;
    }
    if (ec) {
      im.fault = p.body_too_large                                      ? HttpFault::BodyTooLarge
                 : p.head_too_large || ec == http::error::header_limit ? HttpFault::HeadTooLarge
                                                                       : HttpFault::Malformed;
      im.state = State::Failed;
      break;
    }
    // The head is reported once, also for a request that ends with it.
    if (p.is_header_done() && !im.head_reported) {
      im.head_reported = true;
      im.state = State::HeadDone;
      break;
    }
    if (p.is_done()) {
      im.state = State::Done;
      break;
    }
    if (n == 0) break;
  }
  return used;
}

HttpRequestReader::State HttpRequestReader::state() const { return impl_->state; }
HttpFault HttpRequestReader::fault() const { return impl_->fault; }
bool HttpRequestReader::started() const { return impl_->started; }
const HttpRequest& HttpRequestReader::request() const { return impl_->parser->req; }

void HttpRequestReader::read_body(bool keep, std::size_t limit) {
  Impl& im = *impl_;
  if (im.state != State::HeadDone) return;
  im.parser->keep_body = keep;
  im.parser->max_body = std::min(limit, kMaxBodyBytes);
  im.parser->eager(true);
  im.state = im.parser->is_done() ? State::Done : State::NeedMore;
}

HttpRequest HttpRequestReader::take() { return std::move(impl_->parser->req); }

void HttpRequestReader::reset() { impl_ = std::make_unique<Impl>(); }

std::vector<HttpRequest> read_http_requests(std::string_view bytes, HttpFault* fault) {
  std::vector<HttpRequest> out;
  HttpRequestReader reader;
  if (fault) *fault = HttpFault::None;
  while (true) {
    bytes.remove_prefix(reader.feed(bytes));
    switch (reader.state()) {
      case HttpRequestReader::State::HeadDone: reader.read_body(true); continue;
      case HttpRequestReader::State::Done:
        out.push_back(reader.take());
        reader.reset();
        if (bytes.empty()) return out;
        continue;
      case HttpRequestReader::State::Failed:
        if (fault) *fault = reader.fault();
        return out;
      case HttpRequestReader::State::NeedMore: return out;
    }
  }
}

}  // namespace velistra::mcp
