#include "core/os/peer.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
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

template <class Visit>
void each_row(const char* table, Visit visit) {
  FILE* f = std::fopen(table, "re");
  if (!f) return;
  char line[512];
  (void)std::fgets(line, sizeof line, f);  // the column names
  while (std::fgets(line, sizeof line, f)) {
    char local[64], remote[64];
    unsigned state = 0;
    unsigned long uid = 0;
    if (std::sscanf(line, " %*s %63s %63s %x %*s %*s %*s %lu", local, remote, &state, &uid) != 4) continue;
    if (visit(Row{local, remote, state, static_cast<uid_t>(uid)})) break;
  }
  std::fclose(f);
}

std::uint16_t port_of(const std::string& address) {
  const auto colon = address.rfind(':');
  return colon == std::string::npos
             ? 0
             : static_cast<std::uint16_t>(std::strtoul(address.c_str() + colon + 1, nullptr, 16));
}

// The kernel prints an IPv4 address as the hex of its bytes in host order.
std::string ipv4_text(std::uint32_t address, std::uint16_t port) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08X:%04X", address, port);
  return buf;
}

constexpr unsigned kEstablished = 0x01;
constexpr unsigned kListen = 0x0A;

}  // namespace

std::optional<PeerUser> loopback_peer_uid(std::uint32_t peer_address, std::uint16_t peer_port,
                                          std::uint16_t local_port) {
  // The network-order address as the kernel prints it: its bytes reversed on a little-endian host.
  std::uint32_t printed = 0;
  std::memcpy(&printed, &peer_address, sizeof printed);
  const std::string local = ipv4_text(printed, peer_port);
  std::optional<uid_t> out;
  each_row("/proc/net/tcp", [&](const Row& row) {
    if (row.local != local || port_of(row.remote) != local_port || row.state != kEstablished) return false;
    out = row.uid;
    return true;
  });
  return out;
}

std::optional<PeerUser> listener_uid(std::uint16_t port) {
  std::optional<uid_t> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    each_row(table, [&](const Row& row) {
      if (row.state != kListen || port_of(row.local) != port) return false;
      out = row.uid;
      return true;
    });
    if (out) break;
  }
  return out;
}

PeerUser current_user() { return ::geteuid(); }

std::string user_name(const PeerUser& uid) {
  passwd pw{};
  passwd* found = nullptr;
  std::array<char, 4096> buf{};
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace velistra::os
