#include "mcp/token.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "mcp/text.h"

namespace velistra::mcp {

namespace {

std::optional<std::filesystem::path> data_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "velistra";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".config" / "velistra";
  return std::nullopt;
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Owner-only from the start; an older file with wider rights is narrowed.
void write_token_file(const std::filesystem::path& path, const std::string& token) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)::fchmod(fd, 0600);
  const char* p = token.data();
  std::size_t left = token.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

std::optional<std::filesystem::path> mcp_token_path() {
  auto folder = data_folder();
  if (!folder) return std::nullopt;
  return *folder / "mcp-token.txt";
}

std::string random_uuid_v4() {
  static std::once_flag sodium_once;
  std::call_once(sodium_once, [] {
    if (sodium_init() < 0) std::abort();  // no usable random source
  });
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 0x0F]);
  }
  return out;
}

std::string init_mcp_token(const std::optional<std::filesystem::path>& path) {
  if (path) {
    if (auto text = read_whole(*path); text && is_valid_utf8(*text)) {
      std::string trimmed(trim_unicode_space(*text));
      if (!trimmed.empty()) return trimmed;
    }
  }
  std::string token = random_uuid_v4();
  if (path) write_token_file(*path, token);
  return token;
}

const std::string& mcp_token() {
  static const std::string token = init_mcp_token(mcp_token_path());
  return token;
}

bool tokens_match(std::string_view expected, std::string_view presented) {
  // Visits every byte of the expected token whatever the presented text holds.
  unsigned char acc = 0;
  const std::size_t n = expected.size();
  const std::size_t m = presented.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char s = static_cast<unsigned char>(expected[i]);
    unsigned char p = i < m ? static_cast<unsigned char>(presented[i]) : 0;
    acc = static_cast<unsigned char>(acc | (i < m ? (s ^ p) : s));
  }
  return m == n && acc == 0;
}

bool check_mcp_token(std::string_view presented) { return tokens_match(mcp_token(), presented); }

}  // namespace velistra::mcp
