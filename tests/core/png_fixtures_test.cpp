// Every kind of PNG decodes to the pixels make_fixtures.py computed for it,
// on Linux and under Wine alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/png.h"

namespace velistra {
namespace {

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

std::vector<std::uint8_t> fixture(const std::string& name) {
  // One literal, no string arithmetic: g++ 12 at -O1 sees a copy past the
  // end of a concatenated root that cannot happen.
#ifdef _WIN32
  const std::filesystem::path root = "Z:" VELISTRA_PNG_FIXTURES;  // Wine's drive of the Unix root
#else
  const std::filesystem::path root = VELISTRA_PNG_FIXTURES;
#endif
  std::ifstream in(root / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PngFixtures, EveryKindDecodesToTheSamePixels) {
  const struct {
    const char* name;
    std::uint64_t hash;  // of the 7 x 5 RGBA pixels
  } cases[] = {
      {"grey1.png", 0xEADF385699144309ull},
      {"grey2.png", 0x56E8DA030D23B5E9ull},
      {"grey4.png", 0x6C2A28DCCAC9683Dull},
      {"grey8.png", 0x43890CFC0D422E1Dull},
      {"grey16.png", 0x8F970E252302FDA4ull},
      {"grey8_trns.png", 0x3D067B701E81E6C8ull},
      {"grey_alpha8.png", 0xA671808630BD2620ull},
      {"grey_alpha16.png", 0x5DE1C6520CD48658ull},
      {"rgb8.png", 0x304BA18CA61F48CEull},
      {"rgb8_trns.png", 0x687E0B8EA074402Bull},
      {"rgb16.png", 0xDB5364BE9681F274ull},
      {"rgba8.png", 0x0665710155AAD751ull},
      {"rgba16.png", 0x86A4BAB0BA693390ull},
      {"palette1.png", 0xE534D90E7F056D7Aull},
      {"palette2.png", 0x0D9B55219D721370ull},
      {"palette4.png", 0x2A3811154B6E8450ull},
      {"palette8.png", 0xF68632FF8F3DD6C1ull},
      {"rgba8_interlaced.png", 0x0665710155AAD751ull},
      {"palette4_interlaced.png", 0x2A3811154B6E8450ull},
      {"grey16_interlaced.png", 0x8F970E252302FDA4ull},
  };
  for (const auto& c : cases) {
    const auto bytes = fixture(c.name);
    ASSERT_FALSE(bytes.empty()) << c.name;
    auto image = png_decode_rgba(bytes);
    ASSERT_TRUE(image) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->width, 7u) << c.name;
    EXPECT_EQ(image->height, 5u) << c.name;
    EXPECT_EQ(fnv1a(image->rgba), c.hash) << c.name;
  }
}

// The decoder is held to the fixtures above, so a round trip through it
// shows that the encoder wrote each channel where it belongs.
TEST(PngFixtures, EncodedChannelsKeepTheirPlaces) {
  const RgbaImage image{3, 1, {255, 0, 0, 255, 0, 0, 255, 128, 10, 200, 30, 0}};
  auto png = png_encode_rgba(image);
  ASSERT_TRUE(png) << png.error().message;
  auto back = png_decode_rgba(*png);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->rgba, image.rgba);
}

}  // namespace
}  // namespace velistra
