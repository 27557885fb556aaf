#pragma once
// minisign public keys and signatures, verified with libsodium: Ed25519 over
// the file's BLAKE2b-512 hash ("ED", minisign's default) or over the file
// itself ("Ed", the legacy form), and the global signature over the
// signature and its trusted comment.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velistra::update {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = true;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: upper-case hex, no leading zeros.
std::string key_id_text(const KeyId& id);

// `text` is the Base64 text of a public-key file (both lines).
Result<MinisignKey> parse_public_key(std::string_view base64_of_file);
// `text` is the Base64 text of a signature file (all four lines).
Result<MinisignSignature> parse_signature(std::string_view base64_of_file);

// Fails unless `data` is signed by `key` and the trusted comment is intact.
Status verify(const MinisignKey& key, const MinisignSignature& signature, std::string_view data);
// Fails unless the trusted comment is intact (the package itself unread).
Status verify_trusted_comment(const MinisignKey& key, const MinisignSignature& signature);

}  // namespace velistra::update
