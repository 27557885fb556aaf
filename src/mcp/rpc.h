#pragma once
// The JSON-RPC stage of the endpoint: reads one request body, applies the
// guards (rate limit for the handshake, the token for everything else) and
// answers by the method table. HTTP refusals before this stage are server.cpp's.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/rate_limit.h"
#include "state/app_state.h"

namespace velistra::mcp {

struct JsonRpcRequest {
  std::string jsonrpc;
  std::string method;
  nlohmann::json params;  // null when absent
  nlohmann::json id;      // null when absent
  bool has_id = false;    // false only for a notification (no "id" key)
};

enum class ReadFault { None, Syntax, Shape };

struct ReadOutcome {
  ReadFault fault = ReadFault::None;
  std::string description;  // for a fault
  JsonRpcRequest request;
};

// 400 for Syntax, 422 for Shape (duplicate key, missing or mistyped
// "jsonrpc"/"method", not an object, a batch).
ReadOutcome read_json_rpc_request(std::string_view body);

struct RpcAnswer {
  int status = 200;
  std::string body;  // JSON; empty for 202
};

struct RpcContext {
  const state::AppHandle* app = nullptr;  // "tools/call" fails cleanly without one
  RateLimiter* limiter = nullptr;
  // The window to ask, chosen when a handshake needs one (before `limiter`).
  std::function<bool()> check_rate;
  std::function<bool(std::string_view presented)> check_token;
  const std::atomic<bool>* stopping = nullptr;
};

inline constexpr int kCodeToolError = -32000;
inline constexpr int kCodeAuth = -32001;
inline constexpr int kCodeRateLimit = -32029;
inline constexpr std::string_view kAuthMessage =
    "認証エラー: URLに ?token=<token> パラメータが必要です。velistraの設定画面でトークンを確認してください。";
inline constexpr std::string_view kRateLimitMessage =
    "レート制限超過: リクエストが多すぎます。しばらくしてからリトライしてください。";

// A "tools/call" that passed the guards and the checks of its params.
struct ToolCall {
  std::string name;
  nlohmann::json arguments;
  nlohmann::json id;
  bool has_id = true;
};

// What a request needs once read: an answer now, or a tool to run first.
struct RpcPlan {
  RpcAnswer answer;  // when `call` is empty
  std::optional<ToolCall> call;
};

// `token` is the decoded "token" query value, empty when absent.
RpcPlan plan_json_rpc(const RpcContext& context, const JsonRpcRequest& request, std::string_view token);
// The answer to a call once its tool gave `outcome`.
RpcAnswer answer_tool_call(const ToolCall& call, const Result<nlohmann::json>& outcome);

// The token refusal for a request whose body was not read (its id unknown).
RpcAnswer auth_refusal();

// Compact JSON: UTF-8, no spaces; bad UTF-8 in a value is replaced.
std::string compact(const nlohmann::json& value);

}  // namespace velistra::mcp
