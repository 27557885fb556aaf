#include "mcp/token.h"

#include <iterator>
#include <mutex>
#include <system_error>

#include "core/os/file.h"
#include "core/os/random.h"
#include "core/utf8.h"
#include "script/parser/lexer.h"
#include "storage/atomic_write.h"
#include "storage/uuid.h"

namespace velistra::mcp {

namespace {

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  auto text = storage::read_file_bytes(path, 64 << 10);  // close-on-exec, unlike a stream
  if (!text) return std::nullopt;
  return std::move(*text);
}

// A temporary name beside the target that no other writer picks.
std::filesystem::path fresh_temp_path(const std::filesystem::path& path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  os::random_bytes(bytes, sizeof bytes);
  std::string suffix = ".";
  for (const unsigned char b : bytes) suffix.push_back(kLetters[b % (sizeof kLetters - 1)]);
  std::filesystem::path tmp = path;
  tmp += suffix;
  return tmp;
}

// Owner-only from the start and never written in place: the token goes to a
// fresh temporary file beside the target, reaches the disk, and replaces it,
// so a kill mid-write leaves the old file or the new one.
void write_token_file(const std::filesystem::path& path, const std::string& token) {
  (void)storage::create_dirs(path.parent_path());
  const auto tmp = fresh_temp_path(path);
  if (!os::write_file(tmp, token, os::Access::owner_only, true)) return;
  if (!os::replace_file(tmp, path, os::ReplaceAccess::take_new)) {
    (void)os::remove_file(tmp);
    return;
  }
  // A replace that had to keep the old file's access (a reader held it).
  os::restrict_to_owner(path);
  os::sync_dir(path.parent_path());
}

}  // namespace

std::string random_uuid_v4() { return storage::new_uuid_v4(); }

std::string init_mcp_token(const std::optional<std::filesystem::path>& path) {
  if (path) {
    if (auto text = read_whole(*path); text && is_valid_utf8(*text)) {
      std::string trimmed(script::trim(*text));
      if (!trimmed.empty()) {
        // A kept token file that others may read is narrowed to its owner;
        // where the system keeps no access set later (Wine takes it from the
        // file's Unix mode), the same bytes go to a fresh owner-only file.
        os::restrict_to_owner(*path);
        if (auto only = os::is_owner_only(*path); only && !*only) write_token_file(*path, *text);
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
