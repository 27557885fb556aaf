// The owner of a loopback peer on Windows: the process the TCP table names
// for the peer's socket, and that process's user. A peer outside this
// system's view (a Linux program talking to one under Wine) is unknown.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <sddl.h>

#include <cstring>
#include <vector>

#include "core/os/peer.h"
#include "core/os/win32.h"

namespace velistra::os {

namespace {

// The table of one address family with the owning process of each row: the
// connections only, or the listeners only. The system has no question for
// one connection's owner; this is the least of the table it gives.
std::vector<unsigned char> tcp_table(ULONG family, TCP_TABLE_CLASS rows) {
  std::vector<unsigned char> buf;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD rc =
        GetExtendedTcpTable(buf.empty() ? nullptr : buf.data(), &size, FALSE, family, rows, 0);
    if (rc == NO_ERROR) return buf;
    if (rc != ERROR_INSUFFICIENT_BUFFER) return {};
    buf.resize(size + 1024);  // rows may be added before the next call
    size = static_cast<DWORD>(buf.size());
  }
  return {};
}

std::optional<PeerUser> process_user(DWORD pid) {
  if (pid == 0) return std::nullopt;  // the table does not say (Wine's never does)
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return std::nullopt;
  std::optional<PeerUser> out;
  HANDLE token = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    if (size && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
      wchar_t* text = nullptr;
      if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text)) {
        out = narrow(text);
        LocalFree(text);
      }
    }
    CloseHandle(token);
  }
  CloseHandle(process);
  return out;
}

std::uint16_t port_of(DWORD field) { return ntohs(static_cast<u_short>(field & 0xFFFF)); }

template <class Table, class Match>
std::optional<PeerUser> owner_of_row(ULONG family, TCP_TABLE_CLASS rows, Match match) {
  const auto buf = tcp_table(family, rows);
  if (buf.empty()) return std::nullopt;
  const auto* table = reinterpret_cast<const Table*>(buf.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i)
    if (match(table->table[i])) return process_user(table->table[i].dwOwningPid);
  return std::nullopt;
}

}  // namespace

std::optional<PeerUser> loopback_peer_uid(std::uint32_t peer_address, std::uint16_t peer_port,
                                          std::uint16_t local_port) {
  return owner_of_row<MIB_TCPTABLE_OWNER_PID>(AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, [&](const MIB_TCPROW_OWNER_PID& row) {
    return row.dwState == MIB_TCP_STATE_ESTAB && row.dwLocalAddr == peer_address &&
           port_of(row.dwLocalPort) == peer_port && port_of(row.dwRemotePort) == local_port;
  });
}

std::optional<PeerUser> loopback_peer_uid(const Ipv6Address& peer_address, std::uint16_t peer_port,
                                          std::uint16_t local_port) {
  return owner_of_row<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, TCP_TABLE_OWNER_PID_CONNECTIONS, [&](const MIB_TCP6ROW_OWNER_PID& row) {
    return row.dwState == MIB_TCP_STATE_ESTAB &&
           std::memcmp(row.ucLocalAddr, peer_address.data(), peer_address.size()) == 0 &&
           port_of(row.dwLocalPort) == peer_port && port_of(row.dwRemotePort) == local_port;
  });
}

std::optional<PeerUser> listener_uid(std::uint16_t port, AddressFamily family) {
  auto listening = [port](const auto& row) {
    return row.dwState == MIB_TCP_STATE_LISTEN && port_of(row.dwLocalPort) == port;
  };
  if (family == AddressFamily::ipv4)
    if (auto owner = owner_of_row<MIB_TCPTABLE_OWNER_PID>(AF_INET, TCP_TABLE_OWNER_PID_LISTENER, listening))
      return owner;
  return owner_of_row<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, TCP_TABLE_OWNER_PID_LISTENER, listening);
}

PeerUser current_user() { return process_user(GetCurrentProcessId()).value_or(PeerUser{}); }

std::string user_name(const PeerUser& sid_text) {
  std::wstring wide(sid_text.begin(), sid_text.end());  // a SID's text is ASCII
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(wide.c_str(), &sid)) return sid_text;
  wchar_t name[256], domain[256];
  DWORD name_len = 256, domain_len = 256;
  SID_NAME_USE use;
  std::string out = sid_text;
  if (LookupAccountSidW(nullptr, sid, name, &name_len, domain, &domain_len, &use)) out = narrow(name);
  LocalFree(sid);
  return out;
}

}  // namespace velistra::os
