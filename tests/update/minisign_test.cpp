/*
 * Signs a fake executable with freshly made keys and runs the results through the parsers and the
 * verifier. The parsers take the whole key or signature file encoded once more in base64, so the
 * tests wrap file text with base64_of first. Good signatures come first, then a forged key id,
 * then malformed input with its exact error.
 */
#include <gtest/gtest.h>

#include "core/base64.h"
#include "support.h"
#include "update/minisign.h"

namespace velistra::update {
namespace {

using testing::base64_of;

// Member order matters: the keys and the file are created inside dir, so dir must be constructed
// first.
struct MinisignTest : ::testing::Test {
  testing::TempDir dir;
  testing::SigningKey key{dir.path(), "a"};
  testing::SigningKey other{dir.path(), "b"};
  std::string data = testing::fake_executable(3000, 1);
  std::filesystem::path file = dir.path() / "velistra";
  void SetUp() override { testing::write_file(file, data); }
};

TEST_F(MinisignTest, PrehashedAndLegacySignaturesVerify) {
  auto pub = parse_public_key(key.public_base64());
  ASSERT_TRUE(pub) << pub.error().message;
  // The key id reads as minisign prints it in the key file's comment.
  EXPECT_NE(testing::read_file(dir.path() / "a.pub").find("public key " + key_id_text(pub->key_id) + "\n"),
            std::string::npos);
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    auto sig = parse_signature(base64_of(key.sign(file, legacy, "timestamp:1\tfile:velistra")));
    ASSERT_TRUE(sig) << sig.error().message;
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1\tfile:velistra");
    EXPECT_TRUE(verify(*pub, *sig, data));
    // Dropping a single byte from the end must already break the signature, in both forms.
    EXPECT_FALSE(verify(*pub, *sig, data.substr(0, data.size() - 1)));
  }
}

// A signature claiming our key id but made with another key is still refused.
TEST_F(MinisignTest, AMatchingKeyIdIsNotEnough) {
  auto pub = parse_public_key(key.public_base64());
  auto sig = parse_signature(base64_of(other.sign(file)));
  ASSERT_TRUE(pub && sig);
  // With the ids made equal, a mere comparison of ids would pass, so the refusal has to come from
  // the signature itself.
  sig->key_id = pub->key_id;
  auto r = verify(*pub, *sig, data);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the update package does not match its signature");
}

TEST_F(MinisignTest, MalformedKeysAndSignaturesFailWithTheirText) {
  const std::string sig_file = key.sign(file);
  // The signature line with its algorithm bytes "EX".
  std::string unknown_algorithm = sig_file;
  // These bound the second line, without its newline: from is just after the first newline and to
  // is at the second.
  const auto from = sig_file.find('\n') + 1, to = sig_file.find('\n', from);
  auto sig_bytes = base64_decode(sig_file.substr(from, to - from));
  ASSERT_TRUE(sig_bytes);
  (*sig_bytes)[1] = 'X';
  // Only the algorithm differs from a good signature, so the parser must get as far as reading it
  // and give the separate error.
  unknown_algorithm.replace(from, to - from, base64_encode(*sig_bytes));

  const std::string key_text = "the update public key is not a minisign public key";
  const std::string sig_text = "the update signature is not a minisign signature";
  // "RWQ=" decodes to just the two bytes "Ed", an algorithm with no key behind it. The shortened
  // signature loses its last line: the search starts before the final newline and so finds the one
  // that ends the line above.
  const struct {
    bool is_key;
    std::string input;
    std::string error;
  } cases[] = {
      {true, "", key_text},
      {true, "not base64!", key_text},
      {true, base64_of("untrusted comment: x\nRWQ=\n"), key_text},
      {true, base64_of(sig_file), key_text},
      {false, "", sig_text},
      {false, base64_of(testing::read_file(dir.path() / "a.pub")), sig_text},
      {false, base64_of(sig_file.substr(0, sig_file.rfind('\n', sig_file.size() - 2))), sig_text},
      {false, base64_of(unknown_algorithm), "the update signature uses an algorithm this program does not know"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Both parsers run on every input, but only the one the row names is checked.
    const auto key = parse_public_key(c.input);
    const auto sig = parse_signature(c.input);
    ASSERT_FALSE(c.is_key ? bool(key) : bool(sig));
    EXPECT_EQ(c.is_key ? key.error().message : sig.error().message, c.error);
  }
}

}  // namespace
}  // namespace velistra::update
