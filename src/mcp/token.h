#pragma once
// The MCP access token: made once per process (read from "mcp-token.txt" in the
// data folder, or a fresh random UUID written there), compared in constant time.
// The token is a secret: it is never written to a diagnostic line.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velistra::mcp {

// "<data folder>/mcp-token.txt", or nothing when the data folder cannot be found.
std::optional<std::filesystem::path> mcp_token_path();

// The token for this process. The first call (from any thread) reads or creates
// the token file under a one-time guard; later calls only read. Never fails.
const std::string& mcp_token();

// Reads the token at `path` (trimmed of white space) or, when there is none,
// makes a new one and writes it there owner-only. Used once by mcp_token().
std::string init_mcp_token(const std::optional<std::filesystem::path>& path);

// Constant-time comparison of a presented token (the "token" query value, empty
// when absent) with the process token.
bool check_mcp_token(std::string_view presented);
bool tokens_match(std::string_view expected, std::string_view presented);

// A random version-4 UUID in lower-case hyphenated form (libsodium's generator).
std::string random_uuid_v4();

}  // namespace velistra::mcp
