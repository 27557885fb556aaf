#include <gtest/gtest.h>

#include <string>

#include "core/base64.h"
#include "core/png.h"

namespace velistra {

namespace {
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(Base64, RoundTripsRfcVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, coded] : cases) {
    EXPECT_EQ(base64_encode(bytes(plain)), coded);
    auto back = base64_decode(coded);
    ASSERT_TRUE(back) << coded;
    EXPECT_EQ(*back, bytes(plain));
  }
  const std::uint8_t high[] = {0xFB, 0xFF};
  EXPECT_EQ(base64_encode(high), "+/8=");
}

TEST(Base64, StrictDecoderMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (auto [coded, message] : cases) {
    auto r = base64_decode(coded);
    ASSERT_FALSE(r) << coded;
    EXPECT_EQ(r.error().message, message) << coded;
  }
}

TEST(Png, EncodesAndDecodesRgba) {
  RgbaImage img{3, 2, {}};
  for (int i = 0; i < 24; ++i) img.rgba.push_back(static_cast<std::uint8_t>(i * 10));
  auto png = png_encode_rgba(img);
  ASSERT_TRUE(png);
  auto back = png_decode_rgba(*png);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(back->rgba, img.rgba);
}

TEST(Png, RefusesWhatIsNoPicture) {
  EXPECT_EQ(png_decode_rgba(bytes("GIF89a....")).error().message,
            "The image format could not be determined");
  auto good = png_encode_rgba(RgbaImage{1, 1, {1, 2, 3, 4}});
  ASSERT_TRUE(good);
  std::vector<std::uint8_t> cut(good->begin(), good->begin() + 20);
  EXPECT_FALSE(png_decode_rgba(cut));
  EXPECT_FALSE(png_encode_rgba(2, 2, std::vector<std::uint8_t>(15)));
}

}  // namespace velistra
