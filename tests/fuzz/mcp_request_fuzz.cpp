// The MCP endpoint's JSON-RPC envelope reader on any request body: a fault
// with its description, or a request with a method.
#include "fuzz_target.h"

#include "mcp/rpc.h"

using namespace velistra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = mcp::read_json_rpc_request(fuzz_text(data, size));
  if (read.fault != mcp::ReadFault::None) {
    FUZZ_CHECK(!read.description.empty());
    return 0;
  }
  (void)mcp::compact(read.request.params);
  (void)mcp::compact(read.request.id);
  return 0;
}
