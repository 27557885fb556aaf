/*
 * Runs the image commands one at a time, without the dispatcher, over a small simulated screen and
 * a temporary data folder. Source PNGs are assembled here with zlib, because the crop command has
 * to meet grey, RGB, damaged and falsely sized input. They travel as Base64 inside JSON arguments,
 * and what the handler stored is read back from the images folder and decoded. Each test builds
 * its own Host, so files, settings and screen contents do not carry over between tests.
 */
#include "commands/image_commands.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/png.h"
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "storage/settings_store.h"
#include "commands/handler_host.h"
#include "storage/temp_data_dir.h"

namespace velistra::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The save callback captures this, so a Host has to stay where it was built: a copy's registry
// would still call back into the first object.
struct Host : testing::HandlerHost {
  // Read at each save, not at registration, so a test can let some saves through and then make the
  // next one fail.
  bool fail_save = false;

  // The capture test relies on this screen size for its expected dimensions and its corner pixel.
  Host() : HandlerHost({64, 32}) {
    EXPECT_TRUE(register_image_commands(registry, [this](const storage::AppSettings& s) -> Status {
      if (fail_save) return fail("設定一時ファイルの書き込みに失敗しました");
      return storage().settings().save(s);
    }));
  }
  fs::path images() const { return dir.data() / "images"; }
};

// PNG colour types (IHDR).
constexpr std::uint8_t kGrey = 0, kTruecolour = 2, kTruecolourAlpha = 6;

// A PNG of any colour type, as other programs write them: unfiltered rows,
// one IDAT.
std::string encode_png(std::uint32_t w, std::uint32_t h, std::uint8_t colour_type, std::uint8_t depth,
                       const std::vector<std::uint8_t>& data) {
  // Anything but the two truecolour types counts as one channel, so only the three constants above
  // may be passed; grey with alpha, for one, would get rows that are too short.
  const std::size_t channels = colour_type == kTruecolourAlpha ? 4 : colour_type == kTruecolour ? 3 : 1;
  // Bits are rounded up to whole bytes per row. Two RGB pixels at depth 8 give (2 * 3 * 8 + 7) / 8
  // = 6 bytes, and ten grey pixels at depth 1 give 17 / 8 = 2.
  const std::size_t row = (w * channels * depth + 7) / 8;
  std::vector<std::uint8_t> raw;
  // The data must hold at least h * row bytes, since the iterators below are not checked against
  // its end. PNG wants a filter byte before each row, so a raw row is one byte longer than a data
  // row.
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), data.begin() + static_cast<std::ptrdiff_t>(y * row),
               data.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
  }
  // The buffer starts at zlib's worst case. compress then overwrites packed_size with the length
  // really used, and the resize below drops the unused tail, which would otherwise end up inside
  // IDAT.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, raw.data(), static_cast<uLong>(raw.size())),
            Z_OK);
  packed.resize(packed_size);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  // PNG integers are big endian: the highest byte goes out first, so 100 becomes 00 00 00 64.
  auto put32 = [](std::string& to, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<char>((v >> shift) & 0xff));
  };
  // The length field counts the body alone, while the checksum covers the type and the body. That
  // is why the two are joined before crc32 runs.
  auto chunk = [&](const char* type, const std::string& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    const std::string typed = std::string(type, 4) + body;
    out += typed;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
  };
  std::string ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  // The three zeros are the compression, filter and interlace methods. With the two sizes before
  // them they bring the IHDR body to its fixed 13 bytes.
  ihdr += {static_cast<char>(depth), static_cast<char>(colour_type), 0, 0, 0};
  chunk("IHDR", ihdr);
  chunk("IDAT", packed);
  chunk("IEND", "");
  return out;
}

std::string b64(std::string_view bytes) {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The bytes step by 7 and wrap at 256 (index 37 gives 259, stored as 3), so neighbouring pixels
// differ.
std::string rgba_png_b64(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
  return b64(encode_png(w, h, kTruecolourAlpha, 8, px));
}

// The coordinates are unsigned 64-bit, which lets a test pass values beyond 32 bits but no
// negative ones; those have to be put into the JSON afterwards.
json crop_args(const std::string& png, std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h,
               const std::string& name) {
  return {{"pngBase64", png}, {"cropX", x}, {"cropY", y}, {"cropW", w}, {"cropH", h}, {"name", name}};
}

// A file that does not decode is recorded as a failure and comes back as an empty image, so the
// caller's comparisons fail too instead of reading through an empty result.
RgbaImage decode_file(const fs::path& p) {
  const auto text = storage::testing::read_text(p);
  auto img = png_decode_rgba({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  EXPECT_TRUE(img);
  return img ? *img : RgbaImage{};
}

// The expected order is by byte value, so capitals come before small letters: A, Zed, b. The
// extension has to be exactly .png after a non-empty name, which leaves out c.PNG, a.png.txt and
// .png itself.
TEST(ImageCommands, ListOrdersByBytesAndSkipsOtherExtensions) {
  Host h;
  EXPECT_EQ(h.call("list_images").value(), "[]");
  EXPECT_FALSE(fs::exists(h.images())) << "listing creates nothing";
  for (const char* f : {"b.png", "A.png", "a.png.txt", "c.PNG", "Zed.png", ".png", "x..y.png"}) {
    storage::testing::write_text(h.images() / f, "x");
  }
  // A folder with the right ending is listed like a file, since the listing goes by name.
  fs::create_directories(h.images() / "sub.png");
  EXPECT_EQ(h.call("list_images").value(), R"([{"name":"A","filename":"A.png"},{"name":"Zed","filename":"Zed.png"},)"
                                           R"({"name":"b","filename":"b.png"},{"name":"sub","filename":"sub.png"},)"
                                           R"({"name":"x..y","filename":"x..y.png"}])");
  // A listed name is not always a usable one: x..y appears in the list, yet reading and deleting
  // refuse it for its two dots.
  const std::string refused = "無効な画像名: 'x..y' （パス区切り文字や '..' は使用できません）";
  EXPECT_EQ(h.call("get_image_base64", {{"name", "x..y"}}).error().message, refused);
  EXPECT_EQ(h.call("delete_image", {{"name", "x..y"}}).error().message, refused);
}

// A crop that ends exactly on the border is accepted (90 + 10 = 100, the width), and one pixel
// more in either direction is refused.
TEST(ImageCommands, CropBoundsAtTheEdgeAndOnePast) {
  Host h;
  const auto png = rgba_png_b64(100, 50);
  EXPECT_EQ(h.call("save_image_region", crop_args(png, 90, 0, 10, 50, "edge")).value(), "null");
  const auto img = decode_file(h.images() / "edge.png");
  EXPECT_EQ(img.width, 10u);
  EXPECT_EQ(img.height, 50u);

  // The third case guards against 32-bit sums: 4294967295 + 2 would wrap to 1 and seem to fit a
  // width of 100.
  struct Case {
    std::uint64_t x, y, w, h;
    const char* message;
  } cases[] = {
      {90, 0, 11, 50, "切り抜き領域が画像の範囲外です: 画像 100x50, 切り抜き (90, 0, 11, 50)"},
      {0, 1, 100, 50, "切り抜き領域が画像の範囲外です: 画像 100x50, 切り抜き (0, 1, 100, 50)"},
      {4294967295, 0, 2, 1, "切り抜き領域が画像の範囲外です: 画像 100x50, 切り抜き (4294967295, 0, 2, 1)"},
      {0, 4294967295, 1, 4294967295,
       "切り抜き領域が画像の範囲外です: 画像 100x50, 切り抜き (0, 4294967295, 1, 4294967295)"},
  };
  for (const auto& c : cases) {
    auto r = h.call("save_image_region", crop_args(png, c.x, c.y, c.w, c.h, "out"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_FALSE(fs::exists(h.images() / "out.png"));
}

// The first cases carry several faults at once, and the message shows which check speaks first:
// the empty name before the zero size, and the zero size before the Base64 text.
TEST(ImageCommands, ChecksRunInOrder) {
  Host h;
  const auto png = rgba_png_b64(4, 4);
  std::string padded;
  // Padding appears only when the byte count is not a multiple of 3, so the image is widened until
  // its text ends in '='. One case below cuts that padding off again to get a real PNG with only
  // the padding missing.
  for (std::uint32_t w = 1; padded.empty() || padded.back() != '='; ++w) padded = rgba_png_b64(w, 1);
  std::string damaged_crc = encode_png(1, 1, kGrey, 8, {0});
  // IEND has no body and takes 12 bytes (length, type, checksum), hence the 13.
  damaged_crc[damaged_crc.size() - 13] ^= 1;  // the last byte of the IDAT checksum, before IEND
  // Offsets in the Base64 messages count from 0, and symbols are given by character code: '!' is
  // 33 at offset 4. In QUJDRB== the final B sets a bit that belongs to no whole byte, so it is
  // refused although the length and the padding are right.
  const std::pair<json, std::string> cases[] = {
      {crop_args("not base64", 0, 0, 0, 0, ""), "画像名を入力してください"},
      {crop_args("not base64", 0, 0, 0, 1, "n"), "切り抜き領域が無効です"},
      {crop_args("QUJD!", 0, 0, 1, 1, "n"), "Invalid symbol 33, offset 4."},
      {crop_args("QUJDR", 0, 0, 1, 1, "n"), "Invalid input length: 5"},
      {crop_args("QUJDRB==", 0, 0, 1, 1, "n"), "Invalid last symbol 66, offset 5."},
      {crop_args("QUJDRA", 0, 0, 1, 1, "n"), "Invalid padding"},
      {crop_args("QUJDRA=", 0, 0, 1, 1, "n"), "Invalid padding"},
      {crop_args("QUJD RA==", 0, 0, 1, 1, "n"), "Invalid symbol 32, offset 4."},
      {crop_args(padded.substr(0, padded.find('=')), 0, 0, 1, 1, "n"), "Invalid padding"},
      {crop_args(b64("GIF89a not a png"), 0, 0, 1, 1, "n"), "PNG画像ではありません"},
      // The decoder's own English text follows the program's.
      {crop_args(b64(damaged_crc), 0, 0, 1, 1, "n"),
       "PNG画像を読み込めません: チャンクのチェックサムが一致しません（invalid chunk checksum）"},
      {crop_args(png, 0, 0, 1, 1, "a/b"), "無効な画像名: 'a/b' （パス区切り文字や '..' は使用できません）"},
      {crop_args(png, 0, 0, 1, 1, "a:b"), "無効な画像名: 'a:b' （パス区切り文字や '..' は使用できません）"},
      {crop_args(png, 0, 0, 1, 1, "a\nb"), "無効な画像名: 'a\nb' （パス区切り文字や '..' は使用できません）"},
  };
  for (const auto& [args, message] : cases) {
    auto r = h.call("save_image_region", args);
    ASSERT_FALSE(r) << args.dump();
    EXPECT_EQ(r.error().message, message) << args.dump();
  }
  EXPECT_TRUE(fs::exists(h.images())) << "the folder is made before the name is checked";
  EXPECT_TRUE(fs::is_empty(h.images()));
  // The -1 fails while the arguments are read, before any crop check. Only the start of the
  // message is compared, so the wording after the colon may vary.
  json negative_args = crop_args(png, 0, 0, 1, 1, "n");
  negative_args["cropX"] = -1;
  auto negative = h.call("save_image_region", negative_args);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().message.rfind("invalid args `cropX` for command `save_image_region`: ", 0), 0u);
}

// The crops pick out known pixels. Column 1 of the grey image holds 64 and 255, each repeated over
// red, green and blue; row 1 of the RGB image holds 7 to 12. Alpha is filled in as 255 in both.
TEST(ImageCommands, GreyAndRgbSourcesAreStoredAsRgba) {
  Host h;
  const std::vector<std::uint8_t> grey = {0, 64, 128, 255};
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(h.call("save_image_region", crop_args(b64(encode_png(2, 2, kGrey, 8, grey)), 1, 0, 1, 2, "grey")));
  ASSERT_TRUE(h.call("save_image_region", crop_args(b64(encode_png(2, 2, kTruecolour, 8, rgb)), 0, 1, 2, 1, "rgb")));

  // The offsets follow from the layout: 8 signature bytes, 4 of length, 4 of type and two 4-byte
  // sizes put the depth at 24 and the colour type at 25.
  const auto grey_file = storage::testing::read_text(h.images() / "grey.png");
  EXPECT_EQ(static_cast<int>(grey_file[25]), kTruecolourAlpha) << "IHDR colour type";
  EXPECT_EQ(static_cast<int>(grey_file[24]), 8) << "IHDR bit depth";
  EXPECT_EQ(decode_file(h.images() / "grey.png").rgba,
            (std::vector<std::uint8_t>{64, 64, 64, 255, 255, 255, 255, 255}));
  EXPECT_EQ(decode_file(h.images() / "rgb.png").rgba, (std::vector<std::uint8_t>{7, 8, 9, 255, 10, 11, 12, 255}));

  auto shown = h.call("get_image_base64", {{"name", "grey"}});
  ASSERT_TRUE(shown);
  EXPECT_EQ(json::parse(*shown), b64(grey_file)) << "the stored bytes, unchanged";

  // Saving under a name in use replaces the file, so the list still has two entries.
  ASSERT_TRUE(h.call("save_image_region", crop_args(b64(encode_png(2, 2, kTruecolour, 8, rgb)), 0, 0, 1, 1, "grey")));
  EXPECT_EQ(h.call("list_images").value(),
            R"([{"name":"grey","filename":"grey.png"},{"name":"rgb","filename":"rgb.png"}])");
  EXPECT_EQ(decode_file(h.images() / "grey.png").rgba, (std::vector<std::uint8_t>{1, 2, 3, 255}));
}

// Gives the same CRC-32 as PNG chunks use, one bit at a time, lowest bit first.
std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // Subtracting the low bit from 0 gives all ones or all zeros, so the polynomial is mixed in
    // only when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Only the header lies: the pixel data is still that of a 1x1 image. At four bytes a pixel the
// declared size would need 3.6 billion bytes, so the refusal has to come from the header.
TEST(ImageCommands, HugeDeclaredDimensionsAreRefusedBeforeDecoding) {
  Host h;
  std::string png = encode_png(1, 1, kGrey, 8, {0});
  // IHDR data starts at byte 16: width, height (big endian), then the CRC of
  // the chunk type and data at byte 29.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put32(16, 30000);
  put32(20, 30000);
  // Runs after both sizes are written, because the checksum covers them: 4 type bytes and 13 body
  // bytes from byte 12 on. With a stale checksum the image would be refused for that instead of
  // its size.
  put32(29, crc32_of(std::string_view(png).substr(12, 17)));
  auto r = h.call("save_image_region", crop_args(b64(png), 0, 0, 1, 1, "huge"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "PNG画像のサイズ 30000x30000 が上限を超えています");
  EXPECT_FALSE(fs::exists(h.images() / "huge.png"));
}

// Deleting a missing image succeeds, while reading one is an error. Reading returns the bytes as
// stored without asking whether they are a PNG.
TEST(ImageCommands, DeleteAndMissingTemplates) {
  Host h;
  EXPECT_EQ(h.call("delete_image", {{"name", "none"}}).value(), "null");
  EXPECT_EQ(h.call("get_image_base64", {{"name", "none"}}).error().message, "画像 'none' が見つかりません");
  storage::testing::write_text(h.images() / "t.png", "not even a png");
  EXPECT_EQ(json::parse(h.call("get_image_base64", {{"name", "t"}}).value()), b64("not even a png"));
  EXPECT_EQ(h.call("delete_image", {{"name", "t"}}).value(), "null");
  EXPECT_FALSE(fs::exists(h.images() / "t.png"));
  fs::create_directories(h.images() / "sub.png");
  EXPECT_EQ(h.call("delete_image", {{"name", "sub"}}).error().message, "画像の削除に失敗しました");
  EXPECT_TRUE(fs::is_directory(h.images() / "sub.png")) << "only files are removed";
}

TEST(ImageCommands, CaptureGivesAPngOfTheWholeScreen) {
  Host h;
  h.desktop.fill_rect(0, 0, 64, 32, {10, 20, 30});
  // The bottom right pixel gets its own colour. It is the last one in the decoded data, so a
  // capture short of a row or column, or with red and blue swapped, would show.
  h.desktop.fill_rect(63, 31, 1, 1, {200, 100, 50});
  auto shot = h.call("capture_screen_base64");
  ASSERT_TRUE(shot);
  auto bytes = base64_decode(json::parse(*shot).get<std::string>());
  ASSERT_TRUE(bytes);
  auto img = png_decode_rgba(*bytes);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 64u);
  EXPECT_EQ(img->height, 32u);
  EXPECT_EQ(std::vector<std::uint8_t>(img->rgba.end() - 4, img->rgba.end()),
            (std::vector<std::uint8_t>{200, 100, 50, 255}));

  h.desktop.set_screen_size({0, 0});
  EXPECT_EQ(h.call("capture_screen_base64").error().message, "幅・高さは正の値が必要です");
}

// The accepted value 0.5 comes last in the first loop, and the later checks depend on that order:
// refused values and the failed save must both leave 0.5 in place.
TEST(ImageCommands, ThresholdRangeAndFailedSave) {
  Host h;
  for (double ok : {0.0, 1.0, 0.5}) ASSERT_TRUE(h.call("set_find_image_threshold", {{"threshold", ok}})) << ok;
  for (double bad : {1.0000001, -0.1}) {
    EXPECT_EQ(h.call("set_find_image_threshold", {{"threshold", bad}}).error().message,
              "閾値は 0.0〜1.0 の範囲で指定してください");
  }
  EXPECT_EQ(h.built.state->settings.snapshot().find_image_threshold, 0.5);
  h.fail_save = true;
  EXPECT_EQ(h.call("set_find_image_threshold", {{"threshold", 0.25}}).error().message,
            "設定一時ファイルの書き込みに失敗しました");
  EXPECT_EQ(h.built.state->settings.snapshot().find_image_threshold, 0.5) << "memory keeps the saved value";
  EXPECT_EQ(h.storage().settings().load()->find_image_threshold, 0.5);
}

}  // namespace
}  // namespace velistra::commands
