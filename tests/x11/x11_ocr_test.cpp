// OCR of a rendered picture of mixed Latin and Japanese text.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "x11_support.h"
#include "platform/zenity/zenity_dialogs.h"
#include "platform/tesseract/tesseract_ocr.h"

using namespace velistra::platform;
using velistra::RgbaImage;
using namespace velistra::platform::x11;
using velistra::platform::zenity::run_capture;

namespace {

// Reads a binary PPM (P6, maxval 255) into RGBA.
std::optional<RgbaImage> parse_ppm(const std::string& s) {
  std::size_t pos = 0;
  // Gives the next header word, skipping white space and '#' comments up to the end of their line.
  // For "P6\n700 160\n255\n" the calls give P6, 700, 160 and 255. At the end of the input it gives
  // an empty string, so empty input already fails the P6 check.
  auto token = [&]() -> std::string {
    while (pos < s.size()) {
      if (std::isspace(static_cast<unsigned char>(s[pos]))) {
        ++pos;
      } else if (s[pos] == '#') {
        while (pos < s.size() && s[pos] != '\n') ++pos;
      } else {
        break;
      }
    }
    const std::size_t start = pos;
    while (pos < s.size() && !std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    return s.substr(start, pos - start);
  };
  if (token() != "P6") return std::nullopt;
  // The declarators are evaluated from left to right, which matches the header's order of width,
  // height and maximum.
  const int w = std::stoi(token()), h = std::stoi(token()), max = std::stoi(token());
  ++pos;  // the single white space before the pixels
  // Pixels take three bytes each, so 700 x 160 needs 336000 bytes after the header. The cast makes
  // the product a size_t and not an int.
  if (max != 255 || s.size() < pos + std::size_t(w) * h * 3) return std::nullopt;
  RgbaImage img{std::uint32_t(w), std::uint32_t(h), {}};
  img.rgba.reserve(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    for (int c = 0; c < 3; ++c) img.rgba.push_back(std::uint8_t(s[pos + i * 3 + c]));
    // PPM has no alpha, so each pixel is made opaque.
    img.rgba.push_back(255);
  }
  return img;
}

// Draws black text on white with ImageMagick and reads the picture from its standard output. A
// failure is recorded as a test failure and gives an empty image, which the caller's width check
// stops on.
RgbaImage render(const std::string& text) {
  // The font of fonts-ipafont-gothic, which has both scripts.
  const std::string font = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
  EXPECT_TRUE(std::filesystem::exists(font)) << font;
  // The depth of 8 bits gives the maximum value of 255 that parse_ppm insists on.
  auto ppm = run_capture({"convert", "-size", "700x160", "xc:white", "-font", font, "-pointsize", "64", "-fill",
                          "black", "-annotate", "+30+105", text, "-depth", "8", "ppm:-"},
                         {});
  EXPECT_TRUE(ppm) << (ppm ? "" : ppm.error().message);
  auto img = parse_ppm(ppm.value_or(""));
  EXPECT_TRUE(img) << "convert gave no picture";
  return img.value_or(RgbaImage{});
}

std::string without_spaces(std::string s) {
  // Works byte by byte. The cast matters because the bytes of Japanese UTF-8 text can be negative
  // as char, which isspace must not be given.
  std::erase_if(s, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  return s;
}

}  // namespace

TEST(X11Ocr, ReadsLatinAndJapaneseTextWithOneEngine) {
  const RgbaImage img = render("Hello 日本語");
  ASSERT_GT(img.width, 0u);
  velistra::platform::tesseract::TesseractOcr ocr;
  auto text = ocr.recognise(img);
  ASSERT_TRUE(text) << text.error().message;
  // Tesseract may put blanks between Japanese characters; the characters count.
  EXPECT_NE(without_spaces(*text).find("Hello日本語"), std::string::npos) << *text;
  // The same engine again, also for an empty picture.
  auto again = ocr.recognise(img);
  ASSERT_TRUE(again);
  // Equal text shows that the first picture leaves nothing in the engine that changes a later
  // result.
  EXPECT_EQ(*again, *text);
  // 64 x 32 pixels of four bytes, all 255: opaque white with nothing to read, which must give
  // blank text and not an error.
  RgbaImage blank{64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 255)};
  auto none = ocr.recognise(blank);
  ASSERT_TRUE(none);
  EXPECT_EQ(without_spaces(*none), "");
}

// Constructing the object with an unknown language does not report anything here; the error comes
// from recognise().
TEST(X11Ocr, MissingLanguageDataIsAnError) {
  velistra::platform::tesseract::TesseractOcr ocr("xx_no_such_language");
  RgbaImage blank{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
  auto r = ocr.recognise(blank);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("OCR"), std::string::npos);
  EXPECT_FALSE(ocr.recognise(blank));  // created once: the failure stays
}
