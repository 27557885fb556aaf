// The MCP endpoint's HTTP request reader decides the same however the bytes
// are split: the input is read at once and again in slices whose sizes come
// from its first four bytes, as a client's writes arrive.
#include "fuzz_target.h"

#include <cstring>
#include <string>
#include <vector>

#include "mcp/http_reader.h"

using namespace velistra;

namespace {

struct Outcome {
  std::vector<mcp::HttpRequest> requests;
  mcp::HttpFault fault = mcp::HttpFault::None;
};

Outcome read_sliced(std::string_view bytes, std::uint32_t seed) {
  Outcome out;
  mcp::HttpRequestReader reader;
  std::string pending;
  std::size_t at = 0;
  while (at < bytes.size()) {
    seed = seed * 1664525u + 1013904223u;
    // Mostly small slices, now and then a large one.
    const std::size_t size = (seed >> 28) == 0 ? (seed >> 8) % 4096 + 1 : (seed >> 8) % 8 + 1;
    pending.append(bytes.substr(at, size));
    at += size;
    while (true) {
      pending.erase(0, reader.feed(pending));
      const auto state = reader.state();
      if (state == mcp::HttpRequestReader::State::HeadDone) {
        reader.read_body(true);
        continue;
      }
      if (state == mcp::HttpRequestReader::State::Done) {
        out.requests.push_back(reader.take());
        reader.reset();
        // The whole reading stops at the end of the bytes after a request.
        if (pending.empty() && at >= bytes.size()) return out;
        continue;
      }
      if (state == mcp::HttpRequestReader::State::Failed) {
        out.fault = reader.fault();
        return out;
      }
      break;  // NeedMore
    }
  }
  return out;
}

bool same(const mcp::HttpRequest& a, const mcp::HttpRequest& b) {
  return a.method == b.method && a.target == b.target && a.version == b.version && a.headers == b.headers &&
         a.body == b.body && a.keep_alive == b.keep_alive && a.content_length == b.content_length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t seed = 0;
  std::memcpy(&seed, data, 4);
  const std::string_view bytes = fuzz_text(data + 4, size - 4);
  Outcome whole;
  whole.requests = mcp::read_http_requests(bytes, &whole.fault);
  const Outcome sliced = read_sliced(bytes, seed);
  FUZZ_CHECK(whole.fault == sliced.fault);
  FUZZ_CHECK(whole.requests.size() == sliced.requests.size());
  for (std::size_t i = 0; i < whole.requests.size(); ++i) FUZZ_CHECK(same(whole.requests[i], sliced.requests[i]));
  return 0;
}
