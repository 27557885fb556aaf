#pragma once
// The system's cryptographic random source (libsodium's on Linux,
// BCryptGenRandom on Windows): ids and the MCP token.
#include <cstddef>

namespace velistra::os {

void random_bytes(unsigned char* out, std::size_t size);

}  // namespace velistra::os
