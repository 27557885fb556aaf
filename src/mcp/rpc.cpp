/*
 * Turns a request body into either a finished answer or a tool call for the caller to run. Reading
 * checks the raw text, parses it and fills a request; planning then asks the guard before it looks
 * at what the method wants. A planned call carries the request's id and whether it had one, so
 * that its answer can be built once the tool has run. No state is kept here between requests apart
 * from the rate window that gets consulted.
 */
#include "mcp/rpc.h"

#include <fmt/format.h>

#include <array>

#include "mcp/catalogue.h"
#include "mcp/tools.h"
#include "storage/json/content.h"

namespace velistra::mcp {

namespace {

using nlohmann::json;
using storage::json::describe_json_value;

// The order matters: an index here is also the slot in the duplicate counts and the position in
// the array form of a request.
constexpr std::array<std::string_view, 4> kFields = {"jsonrpc", "method", "params", "id"};

// `value` is pasted in unescaped, so it must already be JSON text. With id 7, member "result" and
// value {} the body is {"jsonrpc":"2.0","result":{},"id":7}.
std::string rpc_body(const json& id, std::string_view member, const std::string& value) {
  std::string out = R"({"jsonrpc":"2.0",")";
  out += member;
  out += "\":";
  out += value;
  out += ",\"id\":";
  out += compact(id);
  out += '}';
  return out;
}

// The message is written as a JSON string, which escapes its quotes and control characters;
// doubled braces are literal ones to fmt.
std::string error_object(int code, std::string_view message) {
  return fmt::format(R"({{"code":{},"message":{}}})", code, compact(json(std::string(message))));
}

// Deeper values would overflow the stack of the recursive copy and writer; the
// limit is the usual one of JSON readers.
constexpr int kMaxDepth = 128;

// Brackets inside strings do not count. The 128th open level passes and the 129th is refused;
// unbalanced text is left for the parser to report.
bool nested_too_deep(std::string_view body) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

bool is_handshake(const std::string& method) {
  return method == "initialize" || method == "notifications/initialized" || method == "ping";
}

}  // namespace

// With its default handler dump() would throw on bad UTF-8, for instance in a tool's output.
std::string compact(const nlohmann::json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

ReadOutcome read_json_rpc_request(std::string_view body) {
  ReadOutcome out;
  if (nested_too_deep(body)) {
    out.fault = ReadFault::Syntax;
    out.description = fmt::format("recursion limit exceeded (more than {} nested arrays or objects)", kMaxDepth);
    return out;
  }
  // The parser takes a NUL for the end of the text: whatever followed it
  // would pass unseen. No JSON text holds a raw NUL.
  if (const auto nul = body.find('\0'); nul != std::string_view::npos) {
    out.fault = ReadFault::Syntax;
    out.description = fmt::format("unexpected NUL character at byte {}", nul + 1);
    return out;
  }
  bool top_is_object = false;
  std::array<int, 4> seen{};
  std::string duplicate;
  json parsed;
  try {
    // The parsed object keeps one value per key, so repeats can be seen only while parsing. In
    // {"id":1,"id":2} the second key brings seen[3] to 2 and is recorded; an "id" inside params
    // lies deeper and is ignored.
    parsed = json::parse(body.begin(), body.end(), [&](int depth, json::parse_event_t event, json& value) {
      if (depth == 0 && event == json::parse_event_t::object_start) top_is_object = true;
      if (top_is_object && depth == 1 && event == json::parse_event_t::key) {
        const auto& key = value.get_ref<const std::string&>();
        for (std::size_t i = 0; i < kFields.size(); ++i) {
          if (key == kFields[i] && ++seen[i] == 2 && duplicate.empty()) duplicate = key;
        }
      }
      return true;
    });
  } catch (const json::exception& e) {
    out.fault = ReadFault::Syntax;
    out.description = e.what();
    return out;
  }
  auto shape = [&](std::string text) {
    out.fault = ReadFault::Shape;
    out.description = std::move(text);
    return out;
  };
  JsonRpcRequest& req = out.request;
  if (parsed.is_object()) {
    if (!duplicate.empty()) return shape(fmt::format("duplicate field `{}`", duplicate));
    for (std::string_view name : {"jsonrpc", "method"}) {
      auto it = parsed.find(std::string(name));
      if (it == parsed.end()) return shape(fmt::format("missing field `{}`", name));
      if (!it->is_string())
        return shape(fmt::format("{}: invalid type: {}, expected a string", name, describe_json_value(*it)));
    }
    req.jsonrpc = parsed["jsonrpc"].get<std::string>();
    req.method = parsed["method"].get<std::string>();
    if (auto it = parsed.find("params"); it != parsed.end()) req.params = *it;
    if (auto it = parsed.find("id"); it != parsed.end()) {
      req.id = *it;
      // The key's presence decides, not its value: "id": null still gets an answer.
      req.has_id = true;
    }
    return out;
  }
  if (parsed.is_array()) {
    // An array that starts with an object is taken for a batch; others are read by position as
    // jsonrpc, method, params, id. An empty one falls through to the length error.
    if (!parsed.empty() && parsed[0].is_object()) return shape("a batch of requests is not supported");
    if (parsed.size() != 4) {
      return shape(fmt::format("invalid length {}, expected struct JsonRpcRequest with 4 elements", parsed.size()));
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (!parsed[i].is_string()) {
        return shape(
            fmt::format("{}: invalid type: {}, expected a string", kFields[i], describe_json_value(parsed[i])));
      }
    }
    req.jsonrpc = parsed[0].get<std::string>();
    req.method = parsed[1].get<std::string>();
    req.params = parsed[2];
    req.id = parsed[3];
    // All four elements are required, so the array form is never a notification, even with null as
    // its id.
    req.has_id = true;
    return out;
  }
  return shape(fmt::format("invalid type: {}, expected struct JsonRpcRequest", describe_json_value(parsed)));
}

namespace {

RpcAnswer answer_for(bool has_id, std::string body) {
  // A notification gets no JSON-RPC answer once it was let in.
  if (!has_id) return RpcAnswer{202, {}};
  return RpcAnswer{200, std::move(body)};
}

}  // namespace

RpcPlan plan_json_rpc(const RpcContext& context, const JsonRpcRequest& request, std::string_view token) {
  const json& id = request.id;
  // Answers through `finish` lose their body when the request is a notification; `error` below
  // keeps it, so a guard's refusal is sent even to a notification.
  auto finish = [&](std::string body) { return RpcPlan{answer_for(request.has_id, std::move(body)), {}}; };
  auto error = [&](int code, std::string_view message) {
    return RpcPlan{RpcAnswer{200, rpc_body(id, "error", error_object(code, message))}, {}};
  };
  auto result = [&](const json& value) { return finish(rpc_body(id, "result", compact(value))); };

  if (is_handshake(request.method)) {
    // The first source present decides: the callback, then the limiter, then the process-wide
    // window.
    const bool admitted = context.check_rate ? context.check_rate()
                          : context.limiter  ? context.limiter->check()
                                             : check_rate_limit();
    if (!admitted) {
      return error(kCodeRateLimit, kRateLimitMessage);
    }
  } else if (!context.check_token || !context.check_token(token)) {
    // A context without check_token refuses here as well, leaving only the handshake methods
    // served.
    return error(kCodeAuth, kAuthMessage);
  }

  const std::string& method = request.method;
  if (method == "initialize") {
    return result(json{{"capabilities", {{"tools", json::object()}}},
                       {"protocolVersion", "2024-11-05"},
                       {"serverInfo", {{"name", "velistra"}, {"version", "0.5.0"}}}});
  }
  if (method == "notifications/initialized" || method == "ping") return result(json::object());
  if (method == "tools/list") return result(json{{"tools", build_tools_list()}});
  if (method == "tools/call") {
    const json& params = request.params;
    // Covers both absent params and an explicit null.
    if (params.is_null()) return finish(rpc_body(id, "error", error_object(kCodeToolError, "params is required")));
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
      return finish(rpc_body(id, "error", error_object(kCodeToolError, "tool name is required")));
    }
    if (!context.app) {
      return finish(rpc_body(id, "error", error_object(kCodeToolError, "tools are not available")));
    }
    // Absent arguments become an empty object; a value of another type is passed on as it came.
    json arguments = params.contains("arguments") ? params["arguments"] : json::object();
    return RpcPlan{{}, ToolCall{params["name"].get<std::string>(), std::move(arguments), id, request.has_id}};
  }
  // Reached only with an accepted token; without one, an unknown method gets the token refusal
  // instead.
  return finish(rpc_body(id, "error", error_object(kCodeToolError, fmt::format("Unknown method: {}", method))));
}

RpcAnswer auth_refusal() { return RpcAnswer{200, rpc_body(nullptr, "error", error_object(kCodeAuth, kAuthMessage))}; }

// A failed tool still answers with status 200, its message in the error member. For a notification
// either outcome is dropped and 202 returned.
RpcAnswer answer_tool_call(const ToolCall& call, const Result<json>& outcome) {
  if (!outcome)
    return answer_for(call.has_id, rpc_body(call.id, "error", error_object(kCodeToolError, outcome.error().message)));
  return answer_for(call.has_id, rpc_body(call.id, "result", compact(*outcome)));
}

}  // namespace velistra::mcp
