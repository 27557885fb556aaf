#pragma once
// What the update tests build their world from: a temporary folder, a test
// certificate authority (openssl), minisign key pairs and signatures
// (minisign), and an HTTPS server on 127.0.0.1 that serves set replies.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

namespace velistra::update::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& bytes);
// Random bytes after the ELF magic, so the package passes for an executable.
// An ELF64 little-endian header for `machine` (62: x86-64), then noise.
std::string fake_executable(std::size_t size, unsigned seed, unsigned machine = 62);

// Runs a program from an argument vector; throws with its name when it fails.
void run_tool(const std::vector<std::string>& argv);

// A certificate authority with a server certificate for 127.0.0.1 and
// localhost, and a self-signed certificate that nobody trusts.
struct TestPki {
  explicit TestPki(const fs::path& dir);
  fs::path ca, cert, key, stranger_cert, stranger_key;
};

class SigningKey {
 public:
  SigningKey(const fs::path& dir, const std::string& name);
  // Base64 of the public-key file, the form the updater is configured with.
  std::string public_base64() const;
  // The signature file of `file`.
  std::string sign(const fs::path& file, bool legacy = false,
                   const std::string& trusted = "velistra 1.0.0 linux-x86_64") const;

 private:
  fs::path pub_, sec_;
};

std::string base64_of(const std::string& bytes);

// The manifest the endpoint serves.
std::string manifest_json(const std::string& version, const std::string& url, const std::string& signature_file,
                          const std::optional<std::string>& notes = std::nullopt,
                          const std::optional<std::string>& date = std::nullopt);

struct Reply {
  enum Framing { Length, Chunked, UntilClose };
  int status = 200;
  std::string body;
  Framing framing = Length;
  std::size_t cut_after = std::string::npos;  // the connection ends after this many body bytes
  std::chrono::milliseconds pace{0};          // a pause after every 8 KiB of the body
};

class TlsServer {
 public:
  TlsServer(const fs::path& cert, const fs::path& key);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  void set(const std::string& path, Reply reply);
  std::string url(const std::string& path) const;
  int port() const { return port_; }

 private:
  void serve();
  void handle(int fd);

  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace velistra::update::testing
