#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "core/base64.h"
#include "core/png.h"

namespace velistra {

namespace {
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The largest single allocation while `tracking` is set.
std::atomic<bool> tracking{false};
std::atomic<std::size_t> largest{0};
}  // namespace
}  // namespace velistra

void* operator new(std::size_t n) {
  if (velistra::tracking && n > velistra::largest) velistra::largest = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Out of line, so that the compiler does not pair the free with a new.
[[gnu::noinline]] void release_block(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { release_block(p); }
void operator delete(void* p, std::size_t) noexcept { release_block(p); }

namespace velistra {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A PNG of 8-bit RGBA with filter 0 rows, plain or Adam7, written here so
// that each test can make the header promise more than the data holds.
struct PngParts {
  std::uint32_t width = 0, height = 0;
  bool interlaced = false;
  std::vector<std::uint8_t> filtered;  // the rows as they are compressed
  bool end = true;                     // an IEND chunk after the data
};

std::vector<std::uint8_t> filtered_rows(const RgbaImage& img, bool interlaced) {
  std::vector<std::uint8_t> out;
  const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const int passes = interlaced ? 7 : 1;
  for (int p = 0; p < passes; ++p) {
    const int x0 = interlaced ? pass[p][0] : 0, y0 = interlaced ? pass[p][1] : 0;
    const int dx = interlaced ? pass[p][2] : 1, dy = interlaced ? pass[p][3] : 1;
    if (x0 >= static_cast<int>(img.width)) continue;
    for (std::uint32_t y = y0; y < img.height; y += dy) {
      out.push_back(0);
      for (std::uint32_t x = x0; x < img.width; x += dx)
        out.insert(out.end(), img.rgba.begin() + (y * img.width + x) * 4,
                   img.rgba.begin() + (y * img.width + x) * 4 + 4);
    }
  }
  return out;
}

std::vector<std::uint8_t> make_png(const PngParts& parts) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, parts.width);
  put32(ihdr, parts.height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, static_cast<std::uint8_t>(parts.interlaced ? 1 : 0)});
  chunk(out, "IHDR", ihdr);
  if (!parts.filtered.empty()) {
    uLongf size = compressBound(static_cast<uLong>(parts.filtered.size()));
    std::vector<std::uint8_t> z(size);
    compress(z.data(), &size, parts.filtered.data(), static_cast<uLong>(parts.filtered.size()));
    z.resize(size);
    chunk(out, "IDAT", z);
  }
  if (parts.end) chunk(out, "IEND", {});
  return out;
}

// A black width x height picture of 8-bit RGBA, deflated without ever holding
// its rows: a small file that inflates to much.
std::vector<std::uint8_t> zero_png(std::uint32_t width, std::uint32_t height) {
  const std::size_t size = std::size_t{height} * (1 + std::size_t{width} * 4);
  z_stream z{};
  deflateInit(&z, 9);
  const std::vector<std::uint8_t> zeros(1 << 16);
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(size)));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, zeros.size());
    left -= n;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(n);
    deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  auto png = make_png({width, height, false, {}, false});
  chunk(png, "IDAT", out);
  chunk(png, "IEND", {});
  return png;
}

}  // namespace

TEST(Base64, RoundTripsRfcVectors) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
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
  EXPECT_EQ(png_decode_rgba(bytes("GIF89a....")).error().message, "PNG画像ではありません");
  auto good = png_encode_rgba(RgbaImage{1, 1, {1, 2, 3, 4}});
  ASSERT_TRUE(good);
  std::vector<std::uint8_t> cut(good->begin(), good->begin() + 20);
  EXPECT_FALSE(png_decode_rgba(cut));
  EXPECT_FALSE(png_encode_rgba(2, 2, std::vector<std::uint8_t>(15)));
}

// The decoder reads past the last row: the checksum of the image-data chunk
// and the end marker belong to the picture. The messages are the program's
// own, with the library's English detail after them.
TEST(Png, AStreamIsReadToItsEnd) {
  RgbaImage img{5, 3, {}};
  for (std::uint32_t i = 0; i < 5 * 3 * 4; ++i) img.rgba.push_back(static_cast<std::uint8_t>(i * 3));
  const auto good = make_png({5, 3, false, filtered_rows(img, false)});
  auto wrong_crc = good;
  wrong_crc[good.size() - 12 - 1] ^= 1;  // the IDAT checksum's last byte, before the 12 of IEND
  auto no_end = make_png({5, 3, false, filtered_rows(img, false), false});
  const struct {
    const char* what;
    std::vector<std::uint8_t> png;
    const char* message;
  } cases[] = {
      {"IDAT checksum", wrong_crc, "PNG画像を読み込めません: チャンクのチェックサムが一致しません（invalid chunk checksum）"},
      {"no IEND", no_end, "PNG画像を読み込めません: データが途中で終わっています（end of stream）"},
      {"cut inside IEND", {good.begin(), good.end() - 6}, "PNG画像を読み込めません: データが途中で終わっています（end of stream）"},
  };
  for (const auto& c : cases) {
    auto r = png_decode_rgba(c.png);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
  }
  auto back = png_decode_rgba(good);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->rgba, img.rgba);
}

TEST(Png, InterlacedPicturesDecodeToTheSamePixels) {
  RgbaImage img{13, 7, {}};
  for (std::uint32_t i = 0; i < 13 * 7 * 4; ++i) img.rgba.push_back(static_cast<std::uint8_t>(i * 7));
  for (bool interlaced : {false, true}) {
    auto back = png_decode_rgba(make_png({13, 7, interlaced, filtered_rows(img, interlaced)}));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->rgba, img.rgba) << interlaced;
  }
}

// A header alone can declare a picture of hundreds of megabytes: the decoder
// must not allocate it before the data shows that it is there.
TEST(Png, ADeclaredSizeTheDataCannotHoldCostsNothing) {
  std::mt19937 noise(7);
  std::vector<std::uint8_t> some_rows(64 * (1 + 4 * 4096));
  for (auto& b : some_rows) b = static_cast<std::uint8_t>(noise());
  for (std::size_t r = 0; r < 64; ++r) some_rows[r * (1 + 4 * 4096)] = 0;  // filter bytes
  struct Case {
    const char* what;
    PngParts parts;
    const char* message;  // nullptr: the library's own
  } cases[] = {
      {"header only (33 bytes)", {16384, 14000, false, {}, false}, "PNG画像のデータが宣言されたサイズに足りません"},
      {"a few bytes of data",
       {16384, 14000, true, std::vector<std::uint8_t>(100, 0)},
       "PNG画像のデータが宣言されたサイズに足りません"},
      {"64 of 4096 rows", {4096, 4096, false, some_rows}, nullptr},
  };
  for (const auto& c : cases) {
    const auto png = make_png(c.parts);
    largest = 0;
    tracking = true;
    auto r = png_decode_rgba(png);
    tracking = false;
    ASSERT_FALSE(r) << c.what;
    if (c.message) {
      EXPECT_EQ(r.error().message, c.message) << c.what;
    }
    EXPECT_LT(largest.load(), 16u << 20) << c.what;  // the whole picture would be 64 MiB or more
  }
}

// A template is decoded only when it fits the screen it is searched on: a
// small file that inflates to a picture far larger is refused from its header.
TEST(Png, APictureBeyondTheGivenSizeIsRefusedBeforeItsPixels) {
  const auto png = zero_png(1024, 1024);
  ASSERT_LT(png.size(), 64u << 10);
  struct Case {
    std::uint32_t max_width, max_height;
    const char* message;
  } cases[] = {{800, 600, "PNG画像のサイズ 1024x1024 が上限 800x600 を超えています"},
               {4096, 1023, "PNG画像のサイズ 1024x1024 が上限 4096x1023 を超えています"}};
  for (const auto& c : cases) {
    largest = 0;
    tracking = true;
    auto r = png_decode_rgba(png, c.max_width, c.max_height);
    tracking = false;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_LT(largest.load(), 1u << 20);  // the picture would take 4 MiB
  }
  auto fits = png_decode_rgba(png, 1024, 1024);
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ(fits->rgba.size(), 1024u * 1024 * 4);
}

}  // namespace velistra
