#pragma once
// Who is at the other end of a loopback TCP connection: the user that owns
// the peer's socket, asked of the kernel's socket table.
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace velistra::mcp {

// The owner of the socket bound to 127.x:`peer_port` and connected to
// 127.0.0.1:`local_port`; nothing when the kernel does not say.
std::optional<uid_t> loopback_peer_uid(std::uint32_t peer_address, std::uint16_t peer_port, std::uint16_t local_port);

// The owner of a listening TCP socket on `port` (any address), for telling
// the user who holds a port we could not bind.
std::optional<uid_t> listener_uid(std::uint16_t port);

}  // namespace velistra::mcp
