#pragma once
// Who is at the other end of a loopback TCP connection: the user that owns
// the peer's socket, asked of the system's socket table.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace velistra::os {

// A user as the system names one: a uid, or on Windows the text of a SID.
#ifdef _WIN32
using PeerUser = std::string;
#else
using PeerUser = uid_t;
#endif

// The owner of the socket bound to 127.x:`peer_port` and connected to
// 127.0.0.1:`local_port`; nothing when the system does not say.
std::optional<PeerUser> loopback_peer_uid(std::uint32_t peer_address, std::uint16_t peer_port,
                                          std::uint16_t local_port);

// An IPv6 address in network order, as the socket tables keep it.
using Ipv6Address = std::array<std::uint8_t, 16>;

// The owner of the socket bound to [`peer_address`]:`peer_port` and connected
// to our IPv6 socket on `local_port` ([::1], or a v4-mapped peer of a
// dual-stack listener); nothing when the system does not say.
std::optional<PeerUser> loopback_peer_uid(const Ipv6Address& peer_address, std::uint16_t peer_port,
                                          std::uint16_t local_port);

enum class AddressFamily { ipv4, ipv6 };

// The owner of a listening TCP socket on `port` that keeps us from binding
// `family`'s loopback, for telling the user who holds it. For IPv4 an IPv6
// listener counts too: one on [::] may take IPv4 as well.
std::optional<PeerUser> listener_uid(std::uint16_t port, AddressFamily family);

// The user this process runs as (on Windows empty when the system does not say).
PeerUser current_user();

// The user's login name, or the number or SID when it has none.
std::string user_name(const PeerUser& user);

}  // namespace velistra::os
