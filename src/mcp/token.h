#pragma once
// The MCP access token: made once per process (read from "mcp-token.txt" in the
// data folder, or a fresh random UUID written there), compared in constant time.
// The token is a secret: it is never written to a diagnostic line.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velistra::mcp {

// The token for this process. The first call (from any thread) reads or
// creates `file` (the data folder's "mcp-token.txt"; nothing without a data
// folder) under a one-time guard; later calls only read, whatever file they
// name. The program's first call names its data folder's file, before the
// server starts. Never fails.
const std::string& mcp_token(const std::optional<std::filesystem::path>& file);

// Reads the token at `path` (trimmed of white space) or, when there is none,
// makes a new one and writes it there owner-only. Used once by mcp_token().
std::string init_mcp_token(const std::optional<std::filesystem::path>& path);

// Constant-time comparison of a presented token (the "token" query value, empty
// when absent) with the process token (made without a file when no call
// above came first).
bool check_mcp_token(std::string_view presented);
bool tokens_match(std::string_view expected, std::string_view presented);

// A random version-4 UUID in lower-case hyphenated form (the system's random source).
std::string random_uuid_v4();

}  // namespace velistra::mcp
