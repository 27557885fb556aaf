/*
 * Runs the outside tools and the small HTTPS server that the update tests rely on. Keys,
 * certificates and signatures come from openssl and minisign through run_tool, land as files in a
 * caller's folder and are read back from there. manifest_json wraps such a signature for the
 * endpoint. TlsServer answers on one background thread: set stores a reply under the mutex, serve
 * accepts one connection at a time, and handle copies the reply out and sends it with the framing,
 * cut and pace it asks for.
 */
#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "support/loopback.h"

extern char** environ;

namespace velistra::update::testing {

TempDir::TempDir() {
  char tmpl[] = "/tmp/velistra-update-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Bytes 18 and 19 hold machine, low byte first: 183 becomes b7 00. The same size, seed and machine
// give the same bytes, and a size below 20 still gives 20.
std::string fake_executable(std::size_t size, unsigned seed, unsigned machine) {
  std::mt19937 gen(seed);
  // Split in two because E is a hex digit and would be read as part of the \x7f escape.
  std::string out =
      "\x7f"
      "ELF";
  out += std::string("\x02\x01\x01", 3);
  while (out.size() < 18) out.push_back('\0');
  out.push_back(static_cast<char>(machine & 0xff));
  out.push_back(static_cast<char>(machine >> 8));
  while (out.size() < size) out.push_back(static_cast<char>(gen() & 0xff));
  return out;
}

// Both output streams of the tool go to one temporary log, which is read after waitpid so that it
// is complete and can be quoted in the exception. If the spawn itself fails, rc holds the error
// number and its text is used instead.
void run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char log[] = "/tmp/velistra-update-tool-XXXXXX";
  const int log_fd = ::mkstemp(log);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, log_fd, 1);
  posix_spawn_file_actions_adddup2(&fa, log_fd, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(log_fd);
  int status = 0;
  if (rc == 0) ::waitpid(pid, &status, 0);
  const std::string output = read_file(log);
  ::unlink(log);
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(fmt::format("{} failed: {}", fmt::join(argv, " "), rc ? std::strerror(rc) : output));
}

TestPki::TestPki(const fs::path& dir) {
  ca = dir / "ca.pem";
  cert = dir / "server.pem";
  key = dir / "server.key";
  stranger_cert = dir / "stranger.pem";
  stranger_key = dir / "stranger.key";
  const fs::path ca_key = dir / "ca.key", csr = dir / "server.csr", ext = dir / "server.ext";
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2"};
  auto req = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"openssl", "req"};
    argv.insert(argv.end(), ec.begin(), ec.end());
    argv.insert(argv.end(), args.begin(), args.end());
    run_tool(argv);
  };
  req({"-x509", "-subj", "/CN=velistra test authority", "-keyout", ca_key, "-out", ca});
  req({"-subj", "/CN=localhost", "-keyout", key, "-out", csr});
  write_file(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  run_tool({"openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
            "-extfile", ext, "-out", cert});
  req({"-x509", "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout",
       stranger_key, "-out", stranger_cert});
}

SigningKey::SigningKey(const fs::path& dir, const std::string& name)
    : pub_(dir / (name + ".pub")), sec_(dir / (name + ".key")) {
  // -W leaves the secret key without a password, so that neither this call nor sign waits for one
  // to be typed.
  run_tool({"minisign", "-G", "-W", "-p", pub_, "-s", sec_});
}

std::string SigningKey::public_base64() const { return base64_of(read_file(pub_)); }

std::string SigningKey::sign(const fs::path& file, bool legacy, const std::string& trusted) const {
  const fs::path out = file.string() + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S", "-s", sec_, "-m", file, "-x", out, "-t", trusted};
  if (legacy) argv.push_back("-l");
  run_tool(argv);
  return read_file(out);
}

std::string base64_of(const std::string& bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string manifest_json(const std::string& version, const std::string& url, const std::string& signature_file,
                          const std::optional<std::string>& notes, const std::optional<std::string>& date) {
  nlohmann::ordered_json m = {{"version", version}};
  m["notes"] = notes ? nlohmann::ordered_json(*notes) : nlohmann::ordered_json(nullptr);
  m["pub_date"] = date ? nlohmann::ordered_json(*date) : nlohmann::ordered_json(nullptr);
  m["platforms"]["linux-x86_64"] = {{"url", url}, {"signature", base64_of(signature_file)}};
  return m.dump(2);
}

TlsServer::TlsServer(const fs::path& cert, const fs::path& key) {
  ::signal(SIGPIPE, SIG_IGN);  // a client that gives up must not end the test
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("the test server's certificate could not be loaded");
  std::uint16_t port = 0;
  listener_ = velistra::loopback::listener(16, port);
  if (listener_ < 0) throw std::runtime_error("the test server could not listen");
  port_ = port;
  // Started last, since serve uses ctx_ and listener_ from its first round.
  thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer() {
  // serve sees the flag once its poll runs out, 20 ms when idle; the join must come before the
  // socket and context it uses are released.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(ctx_);
}

void TlsServer::set(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

std::string TlsServer::url(const std::string& path) const { return fmt::format("https://127.0.0.1:{}{}", port_, path); }

void TlsServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // handle runs on the server's only thread, so a client that falls silent could otherwise block
    // later connections and the destructor for good.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    handle(fd);
    ::close(fd);
  }
}

void TlsServer::handle(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  std::string head;
  char buf[4096];
  bool ok = SSL_accept(ssl) == 1;
  while (ok && head.find("\r\n\r\n") == std::string::npos) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    ok = n > 0;
    if (ok) head.append(buf, static_cast<std::size_t>(n));
  }
  if (ok) {
    const auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    // For GET /pkg HTTP/1.1 the spaces are at 3 and 8, so four characters from position 4 are
    // taken: /pkg.
    const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    Reply r{404, "not found"};
    {
      // The reply is copied so that the lock is not held while a slow body goes out and set can
      // replace it meanwhile.
      std::lock_guard lock(mutex_);
      if (auto it = replies_.find(path); it != replies_.end()) r = it->second;
    }
    std::string head_out = fmt::format("HTTP/1.1 {} Test\r\nConnection: close\r\n", r.status);
    if (r.framing == Reply::Length) head_out += fmt::format("Content-Length: {}\r\n", r.body.size());
    if (r.framing == Reply::Chunked) head_out += "Transfer-Encoding: chunked\r\n";
    head_out += "\r\n";
    auto send = [&](const std::string& out) {
      for (std::size_t at = 0; ok && at < out.size();) {
        const int n = SSL_write(ssl, out.data() + at, static_cast<int>(std::min<std::size_t>(out.size() - at, 16384)));
        ok = n > 0;
        if (ok) at += static_cast<std::size_t>(n);
      }
    };
    send(head_out);
    // A Content-Length sent above still names the full body: with 100000 bytes cut at 40000 the
    // client finds 60000 missing.
    const std::size_t sent = std::min(r.cut_after, r.body.size());
    std::string out;
    for (std::size_t at = 0; ok && at < sent; at += 8192) {
      const std::string piece = r.body.substr(at, std::min<std::size_t>(8192, sent - at));
      out += r.framing == Reply::Chunked ? fmt::format("{:x}\r\n{}\r\n", piece.size(), piece) : piece;
      // Without a pace the pieces pile up in out and leave in one send below. Once the server is
      // stopping, the pauses end too, so the destructor does not wait them out.
      if (r.pace.count() > 0 && !stopping_) {
        send(out);
        out.clear();
        std::this_thread::sleep_for(r.pace);
      }
    }
    // A cut chunked body gets no closing chunk, so the client can tell it is incomplete.
    if (r.framing == Reply::Chunked && sent == r.body.size()) out += "0\r\n\r\n";
    send(out);
    if (ok) SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace velistra::update::testing
