// Which hosts the scripts' HTTP commands may reach.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>

#include "script/executor/host_policy.h"

namespace velistra::script {
namespace {

// Resolves a few invented names, so that the table does not depend on DNS.
std::vector<IpAddress> fake_resolve(const std::string& host) {
  auto one = [](const char* text) { return std::vector<IpAddress>{*parse_ip_literal(text)}; };
  if (host == "intranet.example") return one("127.0.0.1");
  if (host == "printer.example") return one("192.168.1.20");
  if (host == "v6local.example") return one("fd00::1");
  // The public address comes first, so a check that looked only at the first result would let this
  // host pass.
  if (host == "mixed.example") return {*parse_ip_literal("93.184.216.34"), *parse_ip_literal("10.0.0.1")};
  if (host == "public.example") return one("93.184.216.34");
  // An unknown name resolves to nothing, and a host without addresses is not blocked.
  return {};
}

TEST(BlockedHost, TextRulesAndEveryAddressNotation) {
  struct Case {
    const char* url;
    bool blocked;
  };
  const Case cases[] = {
      // the textual rules
      {"http://LOCALHOST/", true},
      {"http://[::1]:8080/x", true},
      {"http://127.0.0.2/", true},
      {"http://10.1.2.3/", true},
      {"http://172.16.0.1/", true},
      {"http://172.31.255.255/", true},
      {"http://192.168.0.10/", true},
      {"http://169.254.1.1/", true},
      {"http://user:pw@127.0.0.1/", true},
      {"https://a@b@192.168.0.1:443/", true},
      {"http://0.0.0.0/", true},
      {"http://[::]/", true},
      {"http://[fe80::1%25eth0]/", true},
      // special-purpose blocks beyond the private ones
      {"http://100.100.100.200/", true},
      {"http://100.64.0.1/", true},
      {"http://100.127.255.255/", true},
      {"http://100.128.0.1/", false},
      {"http://100.63.255.255/", false},
      {"http://192.0.0.192/", true},
      {"http://192.0.2.1/", true},
      {"http://198.18.0.1/", true},
      {"http://198.51.100.7/", true},
      {"http://203.0.113.9/", true},
      {"http://224.0.0.251/", true},
      {"http://255.255.255.255/", true},
      {"http://240.0.0.1/", true},
      {"http://[::ffff:100.100.100.200]/", true},
      {"http://[2001:db8::1]/", true},
      {"http://[2001::1]/", true},
      {"http://[100::1]/", true},
      {"http://[64:ff9b:1::1]/", true},
      {"http://[ff02::1]/", true},
      {"http://[2606:4700::1111]/", false},
      {"http://172.15.0.1/", false},
      {"http://172.32.0.1/", false},
      {"http://172.300.0.1/", false},
      {"http://example.com/", false},
      {"http:///nohost", false},
      // every IPv4 notation
      {"http://2130706433/", true},
      {"http://0x7f000001/", true},
      {"http://0x7f.1/", true},
      {"http://0177.0.0.1/", true},
      {"http://127.1/", true},
      {"http://127.0.0.1./", true},
      {"http://0/", true},
      {"http://3232235777/", true},  // 192.168.1.1
      {"http://0xac.0x10.1.1/", true},
      {"http://1572395042/", false},  // 93.184.216.34
      // IPv6 forms
      {"http://[::ffff:127.0.0.1]/", true},
      {"http://[::ffff:7f00:1]/", true},
      {"http://[::ffff:10.0.0.1]/", true},
      {"http://[::127.0.0.1]/", true},
      {"http://[::ffff:0:127.0.0.1]/", true},
      {"http://[2002:7f00:1::]/", true},
      {"http://[64:ff9b::7f00:1]/", true},
      {"http://[fc00::1]/", true},
      {"http://[FD12:3456::1]/", true},
      {"http://[fec0::1]/", true},
      {"http://[2606:4700::1111]/", false},
      {"http://[::ffff:93.184.216.34]/", false},
      // names and what they resolve to
      {"http://foo.localhost/", true},
      {"http://localhost./", true},
      {"http://intranet.example/", true},
      {"http://printer.example:631/", true},
      {"http://v6local.example/", true},
      {"http://mixed.example/", true},  // one private address is enough
      {"http://public.example/", false},
      {"http://unresolvable.example/", false},
      {"http://%31%32%37.0.0.1/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(check_url_host(c.url, fake_resolve).blocked, c.blocked) << c.url;
}

TEST(BlockedHost, KeepsTheCheckedAddressesForPinning) {
  const HostCheck c = check_url_host("http://Public.Example:8080/path", fake_resolve);
  EXPECT_FALSE(c.blocked);
  // The host is stored in lower case, without port or path.
  EXPECT_EQ(c.host, "public.example");
  // The verdict and this list come from the same lookup. A connection held to these addresses
  // cannot be led elsewhere by a later DNS answer.
  ASSERT_EQ(c.addresses.size(), 1u);
  EXPECT_EQ(c.addresses[0].text(), "93.184.216.34");
}

TEST(BlockedHost, ResolvesRealNames) {
  // /etc/hosts names of this machine point at loopback.
  EXPECT_TRUE(is_blocked_host("http://localhost.localdomain/") || system_resolve("localhost.localdomain").empty());
  // No resolver is passed, so this uses the default one.
  EXPECT_TRUE(check_url_host("http://" + std::string("localhost") + "/").blocked);
}

TEST(IpLiteral, ReadsOnlyAddresses) {
  EXPECT_EQ(parse_ip_literal("1.2.3.4")->text(), "1.2.3.4");
  EXPECT_EQ(parse_ip_literal("0x01020304")->text(), "1.2.3.4");
  // In a shortened address the last part fills all the remaining bytes: 0x20304 supplies 2, 3 and
  // 4 after the leading 1.
  EXPECT_EQ(parse_ip_literal("1.0x20304")->text(), "1.2.3.4");
  EXPECT_EQ(parse_ip_literal("[::1]")->text(), "::1");
  // A leading zero means octal, so 08 is invalid, and 256 does not fit in a byte. Such texts give
  // no value and are not cut down to something that fits.
  for (const char* name : {"example.com", "1.2.3.4.5", "256.1.1.1", "08.1.1.1", "1..2", "", "0x1g"})
    EXPECT_FALSE(parse_ip_literal(name).has_value()) << name;
}

#ifndef _WIN32
// (Linux only: it needs a network namespace of its own.)
// Addresses of the cloud's metadata services, bound on the loopback of a
// network namespace of the test's own: reachable there, and refused by the
// guard. Nothing is ever sent beyond that namespace.
TEST(BlockedHost, MetadataAddressesBoundHereAreRefused) {
  // The namespace is changed in a child process, so the other tests keep their network. The child
  // reports through its exit code: 77 for no namespace, 3 for a failed bind or listen, 4 for a
  // failed connect, 5 for an address the guard let through, and 0 for success. It leaves with
  // _exit, which skips the exit handlers and buffers copied from the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    // A network namespace alone needs privileges. The second attempt adds a user namespace, which
    // many systems allow to ordinary users.
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(77);
    // In a new network namespace the loopback interface starts down, so it has to be brought up
    // before the addresses can be reached.
    if (std::system(
            "ip link set lo up && ip addr add 100.100.100.200/32 dev lo && ip addr add 192.0.0.192/32 dev lo") != 0)
      ::_exit(77);
    for (const char* address : {"100.100.100.200", "192.0.0.192"}) {
      const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(8080);
      ::inet_pton(AF_INET, address, &addr.sin_addr);
      if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0)
        ::_exit(3);
      const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
      // The kernel completes the connection from the listen queue, so no accept is needed.
      // Connecting first shows that a later refusal is the guard's decision and not an unreachable
      // address.
      if (::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);  // reachable here
      const std::string url = std::string("http://") + address + ":8080/latest/meta-data/";
      if (!check_url_host(url).blocked) ::_exit(5);
      ::close(probe);
      ::close(listener);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so this has to hold before WEXITSTATUS is read.
  ASSERT_TRUE(WIFEXITED(status));
  // A machine that forbids namespaces or lacks the ip tool skips the test and does not fail it.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace of our own here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace velistra::script
