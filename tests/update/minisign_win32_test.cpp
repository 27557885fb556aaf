// The signature check of the Windows build, on signatures that the minisign
// tool made on the build machine (make_minisign_fixtures.sh); the test runs
// in their folder.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/base64.h"
#include "update/minisign.h"

namespace velistra::update {
namespace {

std::string read(const char* name) {
  std::ifstream in(name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string base64_of(const std::string& bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(MinisignWin32, ToolSignaturesVerifyAndOthersAreRefused) {
  const std::string package = read("package");
  auto key = parse_public_key(base64_of(read("a.pub")));
  ASSERT_TRUE(key) << key.error().message;
  for (const char* name : {"prehashed.minisig", "legacy.minisig"}) {
    SCOPED_TRACE(name);
    auto sig = parse_signature(base64_of(read(name)));
    ASSERT_TRUE(sig) << sig.error().message;
    EXPECT_EQ(sig->prehashed, std::string_view(name) == "prehashed.minisig");
    EXPECT_EQ(sig->trusted_comment, "timestamp:1\tfile:velistra");
    EXPECT_TRUE(verify(*key, *sig, package));
    EXPECT_TRUE(verify_trusted_comment(*key, *sig));
    std::string changed = package;
    changed[1500] ^= 1;
    EXPECT_FALSE(verify(*key, *sig, changed));
    auto forged = *sig;
    forged.trusted_comment += "x";
    EXPECT_FALSE(verify_trusted_comment(*key, forged));
  }
  // Another key's signature, even under our key id.
  auto other = parse_signature(base64_of(read("other.minisig")));
  ASSERT_TRUE(other);
  other->key_id = key->key_id;
  auto r = verify(*key, *other, package);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the update package does not match its signature");
  EXPECT_FALSE(parse_public_key(base64_of(read("prehashed.minisig"))));
}

}  // namespace
}  // namespace velistra::update
