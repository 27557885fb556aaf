#include "mcp/token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "core/utf8.h"
#include "script/parser/lexer.h"
#include "storage/paths.h"
#include "storage/uuid.h"

namespace velistra::mcp {

namespace {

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

std::optional<std::filesystem::path> mcp_token_path() { return storage::mcp_token_path(); }

std::string random_uuid_v4() { return storage::new_uuid_v4(); }

std::string init_mcp_token(const std::optional<std::filesystem::path>& path) {
  if (path) {
    if (auto text = read_whole(*path); text && is_valid_utf8(*text)) {
      std::string trimmed(script::trim(*text));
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
