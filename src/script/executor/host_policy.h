#pragma once
// Which hosts the scripts' HTTP_GET and HTTP_POST may reach.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velistra::script {

// One resolved address: 4 bytes (IPv4) or 16 bytes (IPv6), network order.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};
  std::string text() const;
};

// True for loopback, private, link-local, unique-local and unspecified
// addresses, IPv4 embedded in IPv6 (mapped, compatible, NAT64) included.
bool is_blocked_address(const IpAddress& address);

// Reads an IP literal: IPv4 in every notation inet_aton knows (127.1,
// 2130706433, 0x7f000001, 0177.0.0.1, with an optional trailing dot), or IPv6
// with or without brackets and zone. Nothing for a host name.
std::optional<IpAddress> parse_ip_literal(std::string_view host);

// Turns a host name into its addresses; an empty list when it does not resolve.
using HostResolver = std::function<std::vector<IpAddress>(const std::string& host)>;
std::vector<IpAddress> system_resolve(const std::string& host);

// The host of `url` as the HTTP client reads it (its own URL parser, in
// http_client_*.cpp); nothing when the client cannot read the URL.
std::optional<std::string> client_url_host(std::string_view url);

// The host test of the scripts' HTTP commands.
struct HostCheck {
  bool blocked = false;
  std::string host;                  // as the URL names it (lower-cased, no brackets)
  std::vector<IpAddress> addresses;  // what a connection may use when not blocked
};

// The textual rules on the lower-cased URL, then the literal or every
// resolved address of the host. A host that does not resolve is not blocked
// here (the request itself then fails).
HostCheck check_url_host(std::string_view url, const HostResolver& resolve = system_resolve);
bool is_blocked_host(std::string_view url);

}  // namespace velistra::script
