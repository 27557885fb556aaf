#include "mcp/token.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <mutex>
#include <system_error>

#include "core/utf8.h"
#include "script/parser/lexer.h"
#include "storage/atomic_write.h"
#include "storage/uuid.h"

namespace velistra::mcp {

namespace {

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  auto text = storage::read_file_bytes(path);  // close-on-exec, unlike a stream
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Owner-only from the start and never written in place: the token goes to a
// fresh temporary file beside the target, reaches the disk, and is renamed
// over it, so a kill mid-write leaves the old file or the new one.
void write_token_file(const std::filesystem::path& path, const std::string& token) {
  (void)storage::create_dirs(path.parent_path());
  std::string tmp = path.string() + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return;
  bool ok = ::fchmod(fd, 0600) == 0;
  const char* p = token.data();
  std::size_t left = token.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    (void)::unlink(tmp.c_str());
    return;
  }
  const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

// A kept token file that others may read is narrowed to its owner.
void narrow_to_owner(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    (void)::chmod(path.c_str(), 0600);
}

}  // namespace

std::string random_uuid_v4() { return storage::new_uuid_v4(); }

std::string init_mcp_token(const std::optional<std::filesystem::path>& path) {
  if (path) {
    if (auto text = read_whole(*path); text && is_valid_utf8(*text)) {
      std::string trimmed(script::trim(*text));
      if (!trimmed.empty()) {
        narrow_to_owner(*path);
        return trimmed;
      }
    }
  }
  std::string token = random_uuid_v4();
  if (path) write_token_file(*path, token);
  return token;
}

const std::string& mcp_token(const std::optional<std::filesystem::path>& file) {
  static const std::string token = init_mcp_token(file);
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

bool check_mcp_token(std::string_view presented) { return tokens_match(mcp_token(std::nullopt), presented); }

}  // namespace velistra::mcp
