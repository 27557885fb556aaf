/*
 * Makes random UUID texts and checks the form of ids given from elsewhere.
 */
#include "storage/uuid.h"

#include "core/os/random.h"

namespace velistra::storage {

std::string new_uuid_v4() {
  unsigned char b[16];
  os::random_bytes(b, sizeof b);
  // Keeps the low four bits and sets the version digit: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // Forces the top two bits to 10: 0xFF becomes 0xBF, so this digit is 8, 9, a or b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

// Checks the form only; the version digit may be any hexadecimal digit.
Status validate_uuid_id(std::string_view id) {
  bool ok = id.size() == 36;
  for (std::size_t i = 0; ok && i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      ok = c == '-';
    } else {
      ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
  }
  if (!ok) return fail("無効なIDです: '" + std::string(id) + "'");
  return {};
}

}  // namespace velistra::storage
