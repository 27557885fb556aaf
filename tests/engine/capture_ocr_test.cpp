/*
 * Checks screen capture and text recognition of a region against a simulated desktop. The desktop
 * is painted, told to fail or given queued recognition results, and its platform() supplies the
 * screen and engine passed to the functions under test. Recognition captures first and then hands
 * the picture to the engine, so the pictures the desktop recorded show how far a call got. Error
 * texts must arrive unchanged, and the recognition tests also watch the temp folder for leftovers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>

#include "engine/capture.h"
#include "engine/ocr.h"
#include "platform/sim/sim_desktop.h"
#include "support/temp_dir.h"

namespace velistra::engine {
namespace {

using platform::Rgb;
using platform::sim::SimDesktop;

constexpr const char* kSizeText = "幅・高さは正の値が必要です";

TEST(CaptureRegion, NonPositiveSizeFailsBeforeTheScreenIsTouched) {
  SimDesktop desk({64, 48});
  // Any call that reached the screen would fail with this text instead of the size message
  // expected below.
  desk.fail_screen("screen was reached");
  auto p = desk.platform();
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {0, 0}}) {
    const auto r = capture_region(p.screen, 1, 1, w, h);
    ASSERT_FALSE(r.has_value()) << w << "x" << h;
    EXPECT_EQ(r.error().message, kSizeText);
  }
}

TEST(CaptureRegion, ExactSizeRgbaWithOpaqueAlpha) {
  SimDesktop desk({64, 48});
  // Paints columns 10 to 13 of rows 10 to 12.
  desk.fill_rect(10, 10, 4, 3, Rgb{200, 30, 7});
  auto p = desk.platform();
  // Covers columns 9 to 13 and rows 10 to 13, so it takes in one unpainted column on the left and
  // one unpainted row at the bottom.
  const auto r = capture_region(p.screen, 9, 10, 5, 4);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->width, 5u);
  EXPECT_EQ(r->height, 4u);
  ASSERT_EQ(r->rgba.size(), 5u * 4u * 4u);
  for (std::size_t i = 3; i < r->rgba.size(); i += 4) EXPECT_EQ(r->rgba[i], 255);
  // (9, 10) is outside the painted rectangle, (10, 10) inside: red first.
  EXPECT_EQ(r->rgba[0], 0);
  // Each pixel takes four bytes, so byte 4 starts the second pixel, at (10, 10).
  EXPECT_EQ(r->rgba[4], 200);
  EXPECT_EQ(r->rgba[5], 30);
  EXPECT_EQ(r->rgba[6], 7);
  // Negative corners are passed on, not refused.
  EXPECT_TRUE(capture_region(p.screen, -3, -2, 4, 4).has_value());
}

// A screen that cannot deliver the picture is an error, not a black image.
TEST(CaptureRegion, FailedReadIsAnError) {
  SimDesktop desk({64, 48});
  desk.fail_screen("GetDIBits 失敗");
  auto p = desk.platform();
  const auto r = capture_region(p.screen, 0, 0, 8, 8);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "GetDIBits 失敗");
}

// A backend handing back fewer bytes than asked for is caught here too.
TEST(CaptureRegion, ShortPictureIsAnError) {
  // Claims the full width and height but carries only 4 bytes, where the 2 by 2 picture asked for
  // below needs 16.
  struct ShortScreen final : platform::Screen {
    platform::Size primary_size() override { return {8, 8}; }
    Result<RgbaImage> capture(std::int32_t, std::int32_t, std::int32_t w, std::int32_t h) override {
      return RgbaImage{std::uint32_t(w), std::uint32_t(h), std::vector<std::uint8_t>(4, 0)};
    }
    Result<std::optional<platform::Rgb>> pixel(std::int32_t, std::int32_t) override { return std::nullopt; }
  } screen;
  const auto r = capture_region(screen, 0, 0, 2, 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, std::string(platform::kReadPixelsFailed));
}

class OcrRegion : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = test_support::make_temp_dir("velistra_ocr_test_");
    ASSERT_FALSE(tmp_.empty());
    // Where a temporary file would go (TMP and TEMP on Windows).
    for (std::size_t i = 0; i < env_.size(); ++i) env_[i].emplace(kTempVariables[i], test_support::utf8(tmp_));
  }
  // The variables are let go before the folder they point to is removed.
  void TearDown() override {
    for (auto& e : env_) e.reset();
    std::filesystem::remove_all(tmp_);
  }
  // True when no file was left in the folder that the temp variables name.
  bool tmp_empty() const { return std::filesystem::is_empty(tmp_); }
  static constexpr std::array<const char*, 3> kTempVariables = {"TMPDIR", "TMP", "TEMP"};
  std::filesystem::path tmp_;
  // Optional because the values can be set only in SetUp, once the folder's path is known.
  std::array<std::optional<test_support::ScopedEnv>, 3> env_;
};

TEST_F(OcrRegion, WidthOrHeightZeroReadsTheWholeScreen) {
  SimDesktop desk({64, 48});
  auto p = desk.platform();
  desk.queue_ocr(std::string("a"));
  desk.queue_ocr(std::string("b"));
  // The corner (100, 100) lies outside the 64 by 48 screen, yet the call succeeds: one zero side
  // is enough to read the whole screen.
  EXPECT_EQ(ocr_region(p.screen, p.ocr, 100, 100, 0, 50).value(), "a");
  EXPECT_EQ(ocr_region(p.screen, p.ocr, 5, 5, 20, 0).value(), "b");
  const auto seen = desk.ocr_images();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& img : seen) {
    EXPECT_EQ(img.width, 64u);
    EXPECT_EQ(img.height, 48u);
  }
  EXPECT_TRUE(tmp_empty());
}

// Only zero stands for the whole screen; a negative side is refused with the same text
// capture_region gives.
TEST_F(OcrRegion, NegativeSizeFailsBeforeAnyCapture) {
  SimDesktop desk({64, 48});
  desk.fail_screen("screen was reached");
  auto p = desk.platform();
  const auto r = ocr_region(p.screen, p.ocr, 0, 0, -5, 10);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, kSizeText);
  EXPECT_TRUE(desk.ocr_images().empty());
  EXPECT_TRUE(tmp_empty());
}

TEST_F(OcrRegion, TextComesBackAsTheEngineGivesIt) {
  SimDesktop desk({64, 48});
  auto p = desk.platform();
  desk.queue_ocr(std::string("  Line one \n\nline 二  \n"));
  // An empty text is a success, as when a picture holds no words, and must not turn into an error.
  desk.queue_ocr(std::string());
  desk.queue_ocr(std::unexpected(Error("recognition failed")));
  EXPECT_EQ(ocr_region(p.screen, p.ocr, 2, 3, 10, 6).value(), "  Line one \n\nline 二  \n");
  EXPECT_EQ(ocr_region(p.screen, p.ocr, 2, 3, 10, 6).value(), "");
  const auto failed = ocr_region(p.screen, p.ocr, 2, 3, 10, 6);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "recognition failed");
  // The failed call counts too: its picture had reached the engine before recognition failed.
  ASSERT_EQ(desk.ocr_images().size(), 3u);
  EXPECT_EQ(desk.ocr_images()[0].width, 10u);
  EXPECT_EQ(desk.ocr_images()[0].height, 6u);
  EXPECT_TRUE(tmp_empty());
}

TEST_F(OcrRegion, CaptureFailurePassesItsText) {
  SimDesktop desk({64, 48});
  desk.fail_screen("GetDC 失敗");
  auto p = desk.platform();
  // Zero sizes choose the whole screen, so this failure comes from the screen and not from the
  // size check, and the engine must get no picture.
  const auto r = ocr_region(p.screen, p.ocr, 0, 0, 0, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "GetDC 失敗");
  EXPECT_TRUE(desk.ocr_images().empty());
}

}  // namespace
}  // namespace velistra::engine
