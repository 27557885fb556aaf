/*
 * Converts between bytes and Base64 text. Encoding packs three bytes into 24 bits and cuts them
 * into four 6-bit symbols; decoding shifts symbols into an accumulator and takes bytes off its
 * top. The decoder finishes its checks before it builds output, so its second loop can use the
 * table without testing for -1.
 */
#include "core/base64.h"

#include <array>

#include <fmt/format.h>

namespace velistra {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet at compile time: 'A' gives 0, '/' gives 63, and -1 marks bytes outside it,
// '=' included.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The missing bytes count as zero bits: "M" (77) gives 19 and 16, so "TQ==".
    const std::uint32_t v = bytes[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::size_t pad = 0;
  while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  const std::size_t n = text.size() - pad;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Only trailing '=' were counted as padding, so one further forward, as in "T=Q=", fails here.
    if (kTable[b] < 0) return fail(fmt::format("Invalid symbol {}, offset {}.", b, i));
  }
  // A lone last symbol carries 6 bits, too few for a byte.
  if (n % 4 == 1) return fail(fmt::format("Invalid input length: {}", n));
  // The outer % 4 turns 4 into 0 for whole groups; empty text passes and decodes to no bytes.
  if (pad != (4 - n % 4) % 4) return fail("Invalid padding");
  if (n % 4 != 0) {
    const auto last = static_cast<unsigned char>(text[n - 1]);
    // Two symbols hold 12 bits for one byte, leaving 4 over; three hold 18 for two, leaving 2.
    // "TR==" fails because 17 & 0x0F is 1.
    const unsigned unused_mask = n % 4 == 2 ? 0x0F : 0x03;
    if (static_cast<unsigned>(kTable[last]) & unused_mask)
      return fail(fmt::format("Invalid last symbol {}, offset {}.", last, n - 1));
  }

  std::vector<std::uint8_t> out;
  out.reserve(n / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    acc = (acc << 6) | static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      // Drops the bits just written, so at most 6 wait for the next symbol and the accumulator
      // cannot overflow.
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

}  // namespace velistra
