/*
 * Decides whether a script may request a URL. check_url_host runs cheap string rules on the
 * lower-cased URL, then takes the host as the HTTP client reads it and gives it to host_blocked,
 * which parses it as an IP literal or resolves it and puts the addresses through
 * is_blocked_address. The addresses that pass are returned with the verdict, and a connection has
 * to use those, because a second lookup could give others.
 */
#include "script/executor/host_policy.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/unicode.h"
#include "core/utf8.h"

namespace velistra::script {

std::string IpAddress::text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  // The buffer starts zeroed, so a failed conversion gives an empty string.
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

namespace {

// The first `bits` bits of `prefix` define the block. Bytes a table entry leaves out are zero, and
// an IPv4 entry uses only the first four.
struct Range {
  std::array<std::uint8_t, 16> prefix;
  int bits;
};

// Compares bit by bit from the highest bit of each byte. For 172.16/12 that is the first byte and
// the upper half of the second: 172.31 matches, 172.32 differs at the eleventh bit.
bool in_range(const std::uint8_t* b, const Range& r) {
  for (int i = 0; i < r.bits; ++i) {
    const int byte = i / 8, bit = 7 - i % 8;
    if (((b[byte] >> bit) & 1) != ((r.prefix[byte] >> bit) & 1)) return false;
  }
  return true;
}

// The special-purpose address registries' blocks that are not globally
// reachable (private, shared, loopback, link-local, documentation,
// benchmarking, reserved), and multicast: a script reaches none of them.
constexpr Range kBlockedV4[] = {
    {{0}, 8},              // "this network", 0.0.0.0 included
    {{10}, 8},             // private
    {{100, 64}, 10},       // shared address space (carrier NAT, cloud metadata)
    {{127}, 8},            // loopback
    {{169, 254}, 16},      // link-local
    {{172, 16}, 12},       // private
    {{192, 0, 0}, 24},     // protocol assignments
    {{192, 0, 2}, 24},     // documentation
    {{192, 88, 99}, 24},   // the old 6to4 relays
    {{192, 168}, 16},      // private
    {{198, 18}, 15},       // benchmarking
    {{198, 51, 100}, 24},  // documentation
    {{203, 0, 113}, 24},   // documentation
    {{224}, 4},            // multicast
    {{240}, 4},            // reserved, the broadcast address included
};

// Blocks refused whatever IPv4 address they might carry. A length of 7 on 0xfc covers 0xfd too,
// since the two differ only in the eighth bit.
constexpr Range kBlockedV6[] = {
    {{0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}, 48},  // local-use translation
    {{0x01, 0x00}, 64},                          // discard-only
    {{0x20, 0x01, 0x00, 0x00}, 23},              // protocol assignments (Teredo, benchmarking, ORCHID)
    {{0x20, 0x01, 0x0d, 0xb8}, 32},              // documentation
    {{0x3f, 0xff}, 20},                          // documentation
    {{0x5f, 0x00}, 16},                          // segment routing
    {{0xfc}, 7},                                 // unique-local
    {{0xfe, 0x80}, 10},                          // link-local
    {{0xfe, 0xc0}, 10},                          // the old site-local
    {{0xff}, 8},                                 // multicast
};

// Reads exactly four bytes, so is_blocked_address can point it at an IPv4 address inside an IPv6
// one.
bool blocked_v4(const std::uint8_t* b) {
  for (const Range& r : kBlockedV4)
    if (in_range(b, r)) return true;
  return false;
}

bool all_zero(const std::uint8_t* b, int n) {
  for (int i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

// One part of an inet_aton address: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint64_t> read_v4_part(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
    // A bare "0x" counts as zero rather than as a host name.
    if (s.empty()) return 0;
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    // Refuses 8 and 9 in an octal part, so "08" is not a number here.
    if (d >= base) return std::nullopt;
    v = v * base + d;
    // Tested after each digit, so v stays within 32 bits before the next multiplication and cannot
    // wrap in its 64.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return v;
}

// The last part fills all the bytes the earlier parts leave. "127.1" gives the parts 127 and 1:
// 127 goes to the top byte, 1 may use the lower 24 bits, and the result is 127.0.0.1.
std::optional<IpAddress> parse_v4(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  std::vector<std::uint64_t> parts;
  while (true) {
    const auto dot = s.find('.');
    auto part = read_v4_part(s.substr(0, dot));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
    // Another dot after the fourth part means a fifth one follows.
    if (parts.size() == 4) return std::nullopt;
  }
  std::uint64_t value = 0;
  const std::size_t n = parts.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (parts[i] > 255) return std::nullopt;
    value |= parts[i] << (8 * (3 - i));
  }
  // One part may use 32 bits, two leave 24 for the last, three leave 16 and four leave 8.
  const std::uint64_t last_max = 0xFFFFFFFFull >> (8 * (n - 1));
  if (parts.back() > last_max) return std::nullopt;
  value |= parts.back();
  IpAddress a;
  for (int i = 0; i < 4; ++i) a.bytes[i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
  return a;
}

// Decodes once, from left to right: "127%2e1" becomes "127.1", while "%252e" becomes "%2e" and is
// not decoded again. A percent sign without two hex digits after it is kept.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The textual rules, applied to the host as the URL text names it.
bool text_rules_block(std::string_view host) {
  if (host == "localhost" || host == "::1" || host == "::" || host == "0.0.0.0") return true;
  // Plain prefix tests, so a name such as "10.example" is refused as well, without a lookup.
  for (std::string_view p : {"127.", "10.", "192.168.", "169.254.", "fe80"})
    if (starts_with(host, p)) return true;
  if (starts_with(host, "172.")) {
    std::string_view rest = host.substr(4);
    rest = rest.substr(0, rest.find('.'));
    if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
    unsigned v = 0;
    bool ok = !rest.empty();
    for (char c : rest) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      v = v * 10 + static_cast<unsigned>(c - '0');
      if (v > 255) {
        ok = false;
        break;
      }
    }
    if (ok && v >= 16 && v <= 31) return true;
  }
  return false;
}

std::string text_rules_host_of(std::string_view u) {
  if (starts_with(u, "http://"))
    u.remove_prefix(7);
  else if (starts_with(u, "https://"))
    u.remove_prefix(8);
  std::string_view authority = u.substr(0, u.find('/'));
  const auto at = authority.rfind('@');
  std::string_view hostport = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!hostport.empty() && hostport[0] == '[') {
    std::string_view h = hostport.substr(0, hostport.find(']'));
    while (!h.empty() && h[0] == '[') h.remove_prefix(1);
    return std::string(h);
  }
  return std::string(hostport.substr(0, hostport.find(':')));
}

// Checks one host name or literal; fills addresses for a connection.
bool host_blocked(std::string host, const HostResolver& resolve, std::vector<IpAddress>* addresses) {
  // Decoding comes before lower-casing, so that letters written as percent escapes are lowered
  // too.
  host = unicode_lower(percent_decode(host));
  if (!host.empty() && host.front() == '[') host.erase(0, 1);
  if (!host.empty() && host.back() == ']') host.pop_back();
  // No host means nothing to refuse here; the address list stays empty.
  if (host.empty()) return false;
  if (auto lit = parse_ip_literal(host)) {
    // Filled before the verdict, so a blocked literal is stored too, until check_url_host clears
    // the list.
    if (addresses) *addresses = {*lit};
    return is_blocked_address(*lit);
  }
  std::string name = host;
  while (!name.empty() && name.back() == '.') name.pop_back();
  // Trailing dots are gone by now, so "localhost." matches too. The suffix is ten characters long,
  // hence the size test for a label in front of it.
  if (name == "localhost" || (name.size() > 10 && name.ends_with(".localhost"))) return true;
  const std::vector<IpAddress> found = resolve(name);
  // One blocked address refuses the whole name, even beside public ones, because the connection
  // could pick any of them.
  for (const IpAddress& a : found)
    if (is_blocked_address(a)) return true;
  if (addresses) *addresses = found;
  return false;
}

}  // namespace

// An IPv6 address that carries an IPv4 one is judged by the IPv4 table, so the same target is
// refused in either form.
bool is_blocked_address(const IpAddress& a) {
  const std::uint8_t* b = a.bytes.data();
  if (!a.v6) return blocked_v4(b);
  if (all_zero(b, 16)) return true;                // ::
  if (all_zero(b, 15) && b[15] == 1) return true;  // ::1
  for (const Range& r : kBlockedV6)
    if (in_range(b, r)) return true;
  if (all_zero(b, 10) && b[10] == 0xff && b[11] == 0xff) return blocked_v4(b + 12);  // mapped
  if (all_zero(b, 8) && b[8] == 0xff && b[9] == 0xff && b[10] == 0 && b[11] == 0)
    return blocked_v4(b + 12);                     // translated ::ffff:0:0/96
  if (all_zero(b, 12)) return blocked_v4(b + 12);  // compatible
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && all_zero(b + 4, 8))
    return blocked_v4(b + 12);                                 // NAT64 64:ff9b::/96
  // The IPv4 address follows the two prefix bytes here instead of ending the address:
  // 2002:7f00:1:: carries 127.0.0.1.
  if (b[0] == 0x20 && b[1] == 0x02) return blocked_v4(b + 2);  // 6to4
  return false;
}

std::optional<IpAddress> parse_ip_literal(std::string_view host) {
  std::string h(host);
  if (!h.empty() && h.front() == '[') {
    h.erase(0, 1);
    if (!h.empty() && h.back() == ']') h.pop_back();
  }
  // A host name holds no colon, so text with one is an IPv6 literal or nothing at all.
  if (h.find(':') != std::string::npos) {
    const auto zone = h.find('%');
    // The zone names a local interface and inet_pton does not take it: "fe80::1%eth0" is read as
    // fe80::1.
    if (zone != std::string::npos) h.erase(zone);
    IpAddress a;
    a.v6 = true;
    if (inet_pton(AF_INET6, h.c_str(), a.bytes.data()) == 1) return a;
    return std::nullopt;
  }
  return parse_v4(h);
}

// Keeps the order getaddrinfo gives. A failed lookup returns an empty list, which host_blocked
// does not count as blocked.
std::vector<IpAddress> system_resolve(const std::string& host) {
  std::vector<IpAddress> out;
#ifdef _WIN32
  // Winsock's resolver works only after WSAStartup, once for the process.
  static const bool winsock = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!winsock) return out;
#endif
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* p = res; p; p = p->ai_next) {
    IpAddress a;
    if (p->ai_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
      // sin_addr is already in network order, the order IpAddress keeps, so the bytes are copied
      // unswapped.
      std::memcpy(a.bytes.data(), &sin->sin_addr, 4);
    } else if (p->ai_family == AF_INET6) {
      a.v6 = true;
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(p->ai_addr);
      std::memcpy(a.bytes.data(), &sin6->sin6_addr, 16);
    } else {
      continue;
    }
    bool dup = false;
    for (const auto& x : out) dup = dup || (x.v6 == a.v6 && x.bytes == a.bytes);
    if (!dup) out.push_back(a);
  }
  freeaddrinfo(res);
  return out;
}

HostCheck check_url_host(std::string_view url, const HostResolver& resolve) {
  HostCheck check;
  const std::string lowered = unicode_lower(url);
  const std::string text_host = text_rules_host_of(lowered);
  // Returns before any name lookup, with host and addresses left empty.
  if (text_rules_block(text_host)) {
    check.blocked = true;
    return check;
  }
  // The host the HTTP client will really use decides the connection; the one
  // the text rules read is checked as well in case the two readings differ.
  const std::optional<std::string> client_host = client_url_host(url);
  // When the client cannot parse the URL, the host read by the text rules stands in, so a verdict
  // is still reached.
  check.host = client_host ? unicode_lower(*client_host) : text_host;
  if (client_host && unicode_lower(*client_host) != text_host && host_blocked(text_host, resolve, nullptr)) {
    check.blocked = true;
    return check;
  }
  check.blocked = host_blocked(check.host, resolve, &check.addresses);
  // A refused host must not leave addresses that a caller could connect to.
  if (check.blocked) check.addresses.clear();
  return check;
}

// Uses system_resolve, so the call can wait on a name lookup.
bool is_blocked_host(std::string_view url) { return check_url_host(url).blocked; }

}  // namespace velistra::script
