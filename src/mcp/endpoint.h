#pragma once
// The HTTP side of the endpoint without sockets: what a request's head and
// body are answered with (path, method, Host, Origin, preflight, query,
// media type, the JSON-RPC stage), and the bytes of an answer. The server
// drives these over its connections; `answer_http_bytes` drives them over a
// byte string, for tests and fuzzing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/http_reader.h"
#include "mcp/rpc.h"

namespace velistra::mcp {

inline constexpr std::string_view kShellOrigin = "velistra://localhost";

struct HttpAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length and Connection
  std::string body;
  bool close = false;  // end the connection after this answer
};

// The first look, once the head is there.
struct HeadCheck {
  std::optional<HttpAnswer> refusal;                      // answered without the body
  std::string token;                                      // the decoded "token" query value
  std::vector<std::pair<std::string, std::string>> cors;  // for the answer to come
};
HeadCheck check_head(const HttpRequest& head, std::uint16_t port);

// The JSON-RPC stage on the body: an answer now, or a tool call to run.
struct BodyCheck {
  std::optional<HttpAnswer> answer;
  std::optional<ToolCall> call;
};
BodyCheck check_body(const RpcContext& context, const HeadCheck& head, std::string_view body);

HttpAnswer rpc_http_answer(RpcAnswer answer, const HeadCheck& head);
HttpAnswer plain_answer(int status, std::string body);

// Status line, headers and body in one piece. `keep_alive` false adds
// "Connection: close".
std::string serialize_answer(const HttpAnswer& answer, bool keep_alive);

// Reads every request in `bytes` and answers each as the server would, tools
// run on the calling thread; gives the answers' bytes one after another.
std::string answer_http_bytes(const RpcContext& context, std::uint16_t port, std::string_view bytes);

}  // namespace velistra::mcp
