/*
 * Decodes minisign key and signature files, which arrive wrapped in one more layer of Base64, and
 * checks signatures with libsodium. Parsing only takes the files apart by line and by fixed byte
 * offsets; it proves nothing about who signed. The proof comes from the two verify functions: the
 * full one checks the package data and then calls the other, which checks the trusted comment and
 * can also run alone before any package has been downloaded. Both compare key ids first.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/base64.h"

namespace velistra::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // The static runs sodium_init once, even when several threads arrive together. It returns 0 on
  // the first success, 1 when the library was already set up and -1 on failure, hence the test for
  // >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits at newlines and drops a carriage return before each. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The decoded file's lines, or none when it is not Base64.
std::optional<std::vector<std::string>> file_lines(std::string_view base64_of_file) {
  auto bytes = base64_decode(base64_of_file);
  if (!bytes) return std::nullopt;
  return lines_of(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  std::string out;
  // The id is stored with its lowest byte first, so it is walked backwards: the bytes 01 00 00 00
  // 00 00 00 00 become "0000000000000001" and then "1". An id of zeros has no other digit to start
  // from and prints as "0".
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  // minisign prints the id as a number, without leading zeros.
  const auto first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

Result<MinisignKey> parse_public_key(std::string_view base64_of_file) {
  const auto malformed = [] { return fail("the update public key is not a minisign public key"); };
  auto lines = file_lines(base64_of_file);
  if (!lines || lines->size() < 2 || !(*lines)[0].starts_with(kUntrusted)) return malformed();
  auto bytes = base64_decode((*lines)[1]);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key; the copies below
  // rely on this size.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return malformed();
  MinisignKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.public_key.begin());
  return key;
}

Result<MinisignSignature> parse_signature(std::string_view base64_of_file) {
  const auto malformed = [] { return fail("the update signature is not a minisign signature"); };
  auto lines = file_lines(base64_of_file);
  if (!lines || lines->size() < 4 || !(*lines)[0].starts_with(kUntrusted) || !(*lines)[2].starts_with(kTrusted))
    return malformed();
  auto sig = base64_decode((*lines)[1]);
  // Here the layout is 2 algorithm bytes, 8 of key id and 64 of signature, 74 in all.
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E') return malformed();
  MinisignSignature out;
  // The second letter decides whether `verify` hashes the data first. Another letter gets its own
  // message, since the file may be well formed but of a kind not handled here.
  if ((*sig)[1] == 'D') {
    out.prehashed = true;
  } else if ((*sig)[1] == 'd') {
    out.prehashed = false;
  } else {
    return fail("the update signature uses an algorithm this program does not know");
  }
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  // The prefix is cut off because the global signature covers the comment's text without it.
  out.trusted_comment = (*lines)[2].substr(kTrusted.size());
  auto global = base64_decode((*lines)[3]);
  if (!global || global->size() != 64) return malformed();
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

Status verify(const MinisignKey& key, const MinisignSignature& sig, std::string_view data) {
  if (!sodium_ready()) return fail("the signature checker could not start");
  // A different id means a different key, so the message can name both keys instead of reporting a
  // mere mismatch.
  if (sig.key_id != key.key_id)
    return fail(fmt::format("the update is signed with the key {}, not with this program's key {}",
                            key_id_text(sig.key_id), key_id_text(key.key_id)));
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int rc;
  if (sig.prehashed) {
    // The hash must have the full 64 bytes, the value of crypto_generichash_BYTES_MAX, because
    // that is what minisign signs; the null key makes it a plain, unkeyed hash.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.public_key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.public_key.data());
  }
  if (rc != 0) return fail("the update package does not match its signature");
  return verify_trusted_comment(key, sig);
}

Status verify_trusted_comment(const MinisignKey& key, const MinisignSignature& sig) {
  if (!sodium_ready()) return fail("the signature checker could not start");
  if (sig.key_id != key.key_id)
    return fail(fmt::format("the update is signed with the key {}, not with this program's key {}",
                            key_id_text(sig.key_id), key_id_text(key.key_id)));
  // The signed message is the 64 signature bytes followed directly by the comment. This ties the
  // comment to that one signature: moved to another, it no longer verifies.
  std::vector<unsigned char> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.public_key.data()) != 0)
    return fail("the trusted comment of the update signature has been altered");
  return {};
}

}  // namespace velistra::update
