// OCR in the Windows program: Tesseract linked in, its language data in
// "tessdata" beside the executable, reading a picture of Japanese and English
// lines rendered at build time (VELISTRA_OCR_PICTURE, a Unix path).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/png.h"
#include "platform/tesseract/tesseract_ocr.h"
#include "platform/win32/win32_common.h"

using velistra::RgbaImage;
using velistra::platform::tesseract::TesseractOcr;
using velistra::platform::win32::narrow;
using velistra::platform::win32::widen;

namespace {

RgbaImage picture() {
  std::ifstream in(std::filesystem::path(L"Z:" + widen(VELISTRA_OCR_PICTURE)), std::ios::binary);
  EXPECT_TRUE(in) << VELISTRA_OCR_PICTURE;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto img = velistra::png_decode_rgba(bytes);
  EXPECT_TRUE(img) << (img ? "" : img.error().message);
  return img.value_or(RgbaImage{});
}

// The text's lines, each as its words; Tesseract may put blanks between
// Japanese characters, so a line of them is one word.
std::vector<std::vector<std::string>> lines_of_words(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> found{std::istream_iterator<std::string>(words), {}};
    if (found.empty()) continue;
    if (static_cast<unsigned char>(found[0][0]) >= 0x80) {
      std::string joined;
      for (const auto& w : found) joined += w;
      found = {joined};
    }
    lines.push_back(found);
  }
  return lines;
}

std::filesystem::path own_path() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
  return path;
}

}  // namespace

TEST(Win32Ocr, ReadsRenderedJapaneseAndEnglishWords) {
  const RgbaImage img = picture();
  ASSERT_GT(img.width, 0u);
  TesseractOcr ocr;
  const auto began = std::chrono::steady_clock::now();
  auto text = ocr.recognise(img);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(text) << text.error().message;
  const std::vector<std::vector<std::string>> expected{{"文字認識のテスト"}, {"Hello", "velistra", "2026"}};
  EXPECT_EQ(lines_of_words(*text), expected) << *text;
  std::printf("%ux%u read in %lld ms (with the engine's start)\n", img.width, img.height,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  // The engine made once serves again, and an empty picture gives no words.
  const auto again_began = std::chrono::steady_clock::now();
  auto again = ocr.recognise(img);
  std::printf("again in %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               std::chrono::steady_clock::now() - again_began)
                                                               .count()));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *text);
  RgbaImage blank{64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 255)};
  auto none = ocr.recognise(blank);
  ASSERT_TRUE(none);
  EXPECT_TRUE(lines_of_words(*none).empty()) << *none;
}

TEST(Win32Ocr, MissingLanguageDataGivesTheLinuxText) {
  TesseractOcr ocr("xx_no_such_language");
  RgbaImage blank{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
  auto r = ocr.recognise(blank);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "OCR エンジンを作成できません (言語データ xx_no_such_language がありません)");
  EXPECT_FALSE(ocr.recognise(blank));  // made once: the failure stays
}

// The data is found beside a program whose folder name the ANSI code page
// cannot spell, and only there: without it the engine cannot be made.
TEST(Win32Ocr, ReadsItsDataBesideItInAFolderOfAnyName) {
  namespace fs = std::filesystem;
  const fs::path self = own_path();
  const fs::path dir = fs::temp_directory_path() / L"文字認識 ☃ テスト";
  fs::remove_all(dir);
  fs::create_directories(dir / L"tessdata");
  fs::copy_file(self, dir / self.filename());
  for (const auto& entry : fs::directory_iterator(self.parent_path() / L"tessdata"))
    fs::copy_file(entry.path(), dir / L"tessdata" / entry.path().filename());
  auto run_copy = [&](const char* test) {
    std::wstring line = L"\"" + (dir / self.filename()).wstring() + L"\" --gtest_filter=" + widen(test);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return int(code);
  };
  EXPECT_EQ(run_copy("Win32Ocr.ReadsRenderedJapaneseAndEnglishWords"), 0) << narrow(dir.wstring());
  fs::remove_all(dir / L"tessdata");
  EXPECT_EQ(run_copy("Win32OcrCopy.WithoutDataTheEngineIsNotMade"), 0);
  fs::remove_all(dir);
}

// Run by the test above, in a copy without its data folder.
TEST(Win32OcrCopy, WithoutDataTheEngineIsNotMade) {
  if (std::filesystem::exists(own_path().parent_path() / L"tessdata")) GTEST_SKIP() << "the data is beside it";
  TesseractOcr ocr;
  auto r = ocr.recognise(RgbaImage{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "OCR エンジンを作成できません (言語データ jpn+eng がありません)");
}
