#pragma once
// The two guards between a script and the machine: which hosts HTTP_GET and
// HTTP_POST may reach, and which files READ_FILE and WRITE_FILE may touch.
#include <array>
#include <cstdint>
#include <filesystem>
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

// Where scripts may read and write files.
struct PathPolicy {
  std::filesystem::path working_dir;                // base of relative paths
  std::vector<std::filesystem::path> allowed_roots;  // every path must resolve inside one
};
// The working folder as the base, and as the allowed roots the user's
// profile, roaming and local data folders ($HOME, $XDG_CONFIG_HOME or
// ~/.config, $XDG_DATA_HOME or ~/.local/share).
PathPolicy default_path_policy();

// An allowed path, split at the allowed folder that holds it; neither part
// contains a link or a "..".
struct AllowedPath {
  std::filesystem::path root;
  std::filesystem::path relative;  // empty: the root itself
  std::filesystem::path full() const { return relative.empty() ? root : root / relative; }
};

// The path with every link resolved (dangling links too), or nothing when it
// is refused: a ".." component, or a resolved form outside every allowed
// root. A relative path is resolved against the working folder first and is
// held to the same roots.
std::optional<AllowedPath> resolve_allowed_path(std::string_view path, const PathPolicy& policy);
bool is_path_allowed(std::string_view path, const PathPolicy& policy);
bool is_path_allowed(std::string_view path);

// Opens a resolved path without following any link on the way, from its root
// down (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where the kernel
// has it, an O_NOFOLLOW walk otherwise), so that a folder swapped for a link
// after the check cannot send the open elsewhere. -1 with errno on failure.
int open_beneath(const AllowedPath& path, int flags, unsigned mode = 0);
// The walk alone: every folder of an absolute path from "/" opened with
// O_NOFOLLOW, then the last component. The fallback of open_beneath.
int open_by_walk(const std::filesystem::path& absolute, int flags, unsigned mode = 0);

}  // namespace velistra::script
