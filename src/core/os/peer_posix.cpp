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

// The kernel prints an address as the hex of each 32-bit word in host order.
std::string table_text(const std::uint8_t* address, std::size_t size, std::uint16_t port) {
  std::string out;
  char buf[16];
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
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

std::optional<PeerUser> established_owner(const char* table, const std::string& local, std::uint16_t remote_port) {
  std::optional<uid_t> out;
  each_row(table, [&](const Row& row) {
    if (row.local != local || port_of(row.remote) != remote_port || row.state != kEstablished) return false;
    out = row.uid;
    return true;
  });
  return out;
}

}  // namespace

std::optional<PeerUser> loopback_peer_uid(std::uint32_t peer_address, std::uint16_t peer_port,
                                          std::uint16_t local_port) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&peer_address);
  return established_owner("/proc/net/tcp", table_text(bytes, sizeof peer_address, peer_port), local_port);
}

std::optional<PeerUser> loopback_peer_uid(const Ipv6Address& peer_address, std::uint16_t peer_port,
                                          std::uint16_t local_port) {
  return established_owner("/proc/net/tcp6", table_text(peer_address.data(), peer_address.size(), peer_port),
                           local_port);
}

std::optional<PeerUser> listener_uid(std::uint16_t port, AddressFamily family) {
  std::optional<uid_t> out;
  auto listening = [&](const Row& row) {
    if (row.state != kListen || port_of(row.local) != port) return false;
    out = row.uid;
    return true;
  };
  if (family == AddressFamily::ipv4) each_row("/proc/net/tcp", listening);
  if (!out) each_row("/proc/net/tcp6", listening);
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
