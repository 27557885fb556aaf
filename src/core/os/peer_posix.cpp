/*
 * Finds which user owns a TCP socket on this machine. A peer lookup first asks the kernel over
 * netlink for the one socket with the given ends, and scans the text tables under /proc/net when
 * that settles nothing; a listener lookup goes straight to the tables. Both scans share one row
 * reader, which takes a visitor and stops once it returns true. The state kept between calls is
 * one atomic flag, which decides whether a netlink "no such socket" ends the search.
 */
#include "core/os/peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velistra::os {

namespace {

// One row of /proc/net/tcp{,6}: "sl local rem st tx:rx tr:when retr uid ...".
struct Row {
  std::string local;  // "0100007F:9C40"
  std::string remote;
  unsigned state = 0;
  uid_t uid = 0;
};

// Calls `visit` on each row that parses until it returns true. A table that cannot be opened has
// no rows, so callers see it as no match.
template <class Visit>
void each_row(const char* table, Visit visit) {
  // The "e" sets close-on-exec, so a program started meanwhile by another thread does not inherit
  // the file.
  FILE* f = std::fopen(table, "re");
  if (!f) return;
  char line[512];
  (void)std::fgets(line, sizeof line, f);  // the column names
  while (std::fgets(line, sizeof line, f)) {
    // An IPv6 address with its port takes 32 + 1 + 4 = 37 characters; the 63 in the format leaves
    // room for the closing NUL.
    char local[64], remote[64];
    unsigned state = 0;
    unsigned long uid = 0;
    // The starred fields are read but not stored or counted, so a full row gives 4 and a shorter
    // line is skipped.
    if (std::sscanf(line, " %*s %63s %63s %x %*s %*s %*s %lu", local, remote, &state, &uid) != 4) continue;
    if (visit(Row{local, remote, state, static_cast<uid_t>(uid)})) break;
  }
  std::fclose(f);
}

// The port is the hex after the last colon: "0100007F:9C40" gives 0x9C40, which is 40000. Text
// without a colon gives 0.
std::uint16_t port_of(const std::string& address) {
  const auto colon = address.rfind(':');
  return colon == std::string::npos
             ? 0
             : static_cast<std::uint16_t>(std::strtoul(address.c_str() + colon + 1, nullptr, 16));
}

// The kernel prints an address as the hex of each 32-bit word in host order.
std::string table_text(const std::uint8_t* address, std::size_t size, std::uint16_t port) {
  std::string out;
  char buf[16];
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    // Copying the bytes gives the word in host order: 7F 00 00 01 is printed as 0100007F on a
    // little-endian machine.
    std::uint32_t word = 0;
    std::memcpy(&word, address + at, sizeof word);
    std::snprintf(buf, sizeof buf, "%08X", word);
    out += buf;
  }
  std::snprintf(buf, sizeof buf, ":%04X", port);
  return out + buf;
}

constexpr unsigned kEstablished = 0x01;
constexpr unsigned kListen = 0x0A;

// Both ends of a loopback connection have a row. The peer's own row has its address as local and
// our port as remote, so `local` is the peer's text, which must match the table's padding and
// upper case exactly.
std::optional<PeerUser> established_owner(const char* table, const std::string& local, std::uint16_t remote_port) {
  std::optional<uid_t> out;
  each_row(table, [&](const Row& row) {
    if (row.local != local || port_of(row.remote) != remote_port || row.state != kEstablished) return false;
    out = row.uid;
    return true;
  });
  return out;
}

// The owner of the one established socket [src]:sport -> [dst]:dport, asked
// of the kernel by those four parts alone (sock_diag), whatever the number of
// other sockets. `absent` when the kernel says there is no such socket.
struct DiagAnswer {
  // With no owner and `absent` false, the kernel gave no usable answer and the table has to be
  // read.
  std::optional<uid_t> owner;
  bool absent = false;
};
// `src` must be the peer's end: swapped, the query would find our own socket and name our own
// user. Addresses come in network order, ports in host order.
DiagAnswer diag_owner(std::uint8_t family, const void* src, const void* dst, std::size_t size,
                                std::uint16_t sport, std::uint16_t dport) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return {};
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST;  // no dump: the one socket of the given parts
  ask.req.sdiag_family = family;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  ask.req.idiag_states = 1u << TCP_ESTABLISHED;
  ask.req.id.idiag_sport = htons(sport);
  ask.req.id.idiag_dport = htons(dport);
  std::memcpy(ask.req.id.idiag_src, src, size);
  std::memcpy(ask.req.id.idiag_dst, dst, size);
  // No cookie is known beforehand; this value tells the kernel to match by addresses and ports
  // alone.
  ask.req.id.idiag_cookie[0] = ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  DiagAnswer out;
  alignas(nlmsghdr) char reply[8192];
  if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof ask)) {
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    auto* head = reinterpret_cast<nlmsghdr*>(reply);
    if (n > 0 && NLMSG_OK(head, static_cast<unsigned>(n))) {
      if (head->nlmsg_type == SOCK_DIAG_BY_FAMILY && head->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(head));
        // A socket in another state gets no owner and counts as absent.
        if (found->idiag_state == TCP_ESTABLISHED) out.owner = found->idiag_uid;
        out.absent = !out.owner;
      } else if (head->nlmsg_type == NLMSG_ERROR && head->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        // Other errors leave `absent` false, so the caller still reads the table.
        out.absent = static_cast<const nlmsgerr*>(NLMSG_DATA(head))->error == -ENOENT;
      }
    }
  }
  ::close(fd);
  return out;
}

// The kernel says "no such socket" (ENOENT) also when it has no sock_diag
// for TCP: that answer is believed once it has named a socket.
std::atomic<bool> diag_works{false};

// The table reader is passed as a callable so that the scan runs only when needed. Before any
// success, an absent answer still leads to a scan; after one, it returns nothing at once.
template <class Table>
std::optional<PeerUser> owner_of(const DiagAnswer& asked, Table read_table) {
  if (asked.owner) {
    diag_works = true;
    return asked.owner;
  }
  if (asked.absent && diag_works) return std::nullopt;
  return read_table();
}

}  // namespace

// Our end of a loopback connection is the listener's address: 127.0.0.1, [::1].
std::optional<PeerUser> loopback_peer_uid(std::uint32_t peer_address, std::uint16_t peer_port,
                                          std::uint16_t local_port) {
  // `peer_address` is already in network order, so our address is converted to match it.
  const std::uint32_t ours = htonl(INADDR_LOOPBACK);
  return owner_of(diag_owner(AF_INET, &peer_address, &ours, sizeof ours, peer_port, local_port), [&] {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&peer_address);
    return established_owner("/proc/net/tcp", table_text(bytes, sizeof peer_address, peer_port), local_port);
  });
}

std::optional<PeerUser> loopback_peer_uid(const Ipv6Address& peer_address, std::uint16_t peer_port,
                                          std::uint16_t local_port) {
  const Ipv6Address ours{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return owner_of(diag_owner(AF_INET6, peer_address.data(), ours.data(), ours.size(), peer_port, local_port), [&] {
    return established_owner("/proc/net/tcp6", table_text(peer_address.data(), peer_address.size(), peer_port),
                             local_port);
  });
}

std::optional<PeerUser> listener_uid(std::uint16_t port, AddressFamily family) {
  std::optional<uid_t> out;
  auto listening = [&](const Row& row) {
    if (row.state != kListen || port_of(row.local) != port) return false;
    out = row.uid;
    return true;
  };
  if (family == AddressFamily::ipv4) each_row("/proc/net/tcp", listening);
  // For IPv6 this is the only scan; for IPv4 it runs when the first table had no match.
  if (!out) each_row("/proc/net/tcp6", listening);
  return out;
}

PeerUser current_user() { return ::geteuid(); }

// An unknown user makes the call return 0 with `found` null, hence both tests. The name lies in
// `buf` and is copied into the result before that goes. An entry too large for the buffer fails
// and gives text such as "uid 1000".
std::string user_name(const PeerUser& uid) {
  passwd pw{};
  passwd* found = nullptr;
  std::array<char, 4096> buf{};
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace velistra::os
