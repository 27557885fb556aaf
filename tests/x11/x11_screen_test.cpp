// Capture and pixel reads of a window painted in known colours.
#include <thread>

#include "x11_support.h"  // gtest before the X headers and their macros
#include "platform/x11/screen.h"

using namespace velistra::platform;
using velistra::RgbaImage;
using namespace velistra::platform::x11;
using namespace velistra::platform::x11::testing;

namespace {

// The channels differ enough that swapping red and blue is caught: kRed would turn into {30, 20,
// 220}, which is not kBlue either.
constexpr Rgb kRed{220, 20, 30}, kBlue{10, 40, 230}, kGreen{5, 200, 60};

struct PaintedScreen : ::testing::Test {
  // Override-redirect: exactly where we put it, whatever manages windows.
  TestWindow win{100, 100, 200, 100, "painted", true};
  void SetUp() override {
    win.fill(0, 0, 100, 100, kRed);
    win.fill(100, 0, 100, 100, kBlue);
    // Painted last because it lies on top of the red half. On the screen it is pixel (100, 199),
    // and it tells a picture that is upside down from a right one.
    win.fill(0, 99, 1, 1, kGreen);  // bottom-left corner pixel
  }
  // Rows are stored top to bottom with four bytes per pixel. There is no bounds check: x and y
  // must lie inside the image.
  static Rgb at(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
    const auto* p = &img.rgba[(std::size_t(y) * img.width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // ox and oy say where the window's top-left corner falls in the image. Columns 99 and 100
  // straddle the colour border, so a shift of one pixel is noticed.
  static void expect_window(const RgbaImage& img, std::uint32_t ox, std::uint32_t oy) {
    EXPECT_EQ(at(img, ox + 0, oy + 0), kRed);
    EXPECT_EQ(at(img, ox + 99, oy + 50), kRed);
    EXPECT_EQ(at(img, ox + 100, oy + 0), kBlue);
    EXPECT_EQ(at(img, ox + 199, oy + 99), kBlue);
    EXPECT_EQ(at(img, ox + 0, oy + 99), kGreen);
  }
};

}  // namespace

TEST_F(PaintedScreen, BothMethodsCaptureTheRightPixels) {
  auto d = open_display("");
  ASSERT_TRUE(d);
  X11Screen screen(std::move(*d));
  // Without shared memory the Shm pass below could not test what it is meant to, so the test stops
  // here.
  ASSERT_TRUE(screen.shm_available());
  EXPECT_EQ(screen.primary_size(), (Size{1920, 1080}));
  for (auto method : {X11Screen::Method::Auto, X11Screen::Method::Shm, X11Screen::Method::GetImage}) {
    SCOPED_TRACE(int(method));
    auto img = screen.capture_with(method, 100, 100, 200, 100);
    ASSERT_TRUE(img) << img.error().message;
    ASSERT_EQ(img->width, 200u);
    ASSERT_EQ(img->height, 100u);
    ASSERT_EQ(img->rgba.size(), 200u * 100 * 4);
    // Starts at 3 to visit only the alpha bytes. X leaves the spare byte of a 24-bit pixel
    // undefined, so the capture has to set it.
    for (std::size_t i = 3; i < img->rgba.size(); i += 4) ASSERT_EQ(img->rgba[i], 255);
    expect_window(*img, 0, 0);
  }
}

TEST_F(PaintedScreen, PartsOutsideTheScreenAreBlack) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  // Reaching past the bottom-right corner.
  auto img = p.screen.capture(1900, 1070, 40, 20);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->rgba.size(), 40u * 20 * 4);
  EXPECT_EQ(at(*img, 39, 19), (Rgb{0, 0, 0}));
  // Column 20 is screen x 1920, the first one past the right edge, so this checks the border
  // itself and not just the far corner.
  EXPECT_EQ(at(*img, 20, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(img->rgba[(19 * 40 + 39) * 4 + 3], 255);
  // Starting left of and above the origin, the window still lands at its offset.
  img = p.screen.capture(-50, -30, 400, 300);
  ASSERT_TRUE(img);
  // The window is at (100, 100) and the capture starts at (-50, -30), which puts it at 100 + 50 =
  // 150 and 100 + 30 = 130.
  expect_window(*img, 150, 130);
  EXPECT_EQ(at(*img, 0, 0), (Rgb{0, 0, 0}));
  // Wholly off the screen.
  img = p.screen.capture(-500, -500, 10, 10);
  ASSERT_TRUE(img);
  // Every fourth byte is alpha and stays 255; the colour bytes are 0.
  for (std::size_t i = 0; i < img->rgba.size(); ++i) EXPECT_EQ(img->rgba[i], i % 4 == 3 ? 255 : 0);
}

TEST_F(PaintedScreen, PixelsAndFailureTexts) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  EXPECT_EQ(**p.screen.pixel(150, 150), kRed);
  EXPECT_EQ(**p.screen.pixel(250, 150), kBlue);
  EXPECT_EQ(**p.screen.pixel(100, 199), kGreen);
  // A point off the screen is a successful call with an empty optional, not an error, which is why
  // the reads above dereference twice.
  EXPECT_FALSE(p.screen.pixel(-1, 5)->has_value());
  EXPECT_FALSE(p.screen.pixel(1920, 5)->has_value());
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}})
    EXPECT_EQ(p.screen.capture(0, 0, w, h).error().message, "幅・高さは正の値が必要です");
  // At four bytes per pixel this would take 40 GB. The expected text names a Win32 call although
  // this is the X11 backend, and it is compared word for word.
  EXPECT_EQ(p.screen.capture(0, 0, 100000, 100000).error().message, "CreateCompatibleBitmap 失敗");
}

TEST_F(PaintedScreen, ConcurrentCapturesAgree) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // Different sizes, so the shared segment is used for various shapes.
        auto img = p.screen.capture(100, 100, 200 + t, 100 + i);
        // The worker threads only count; a failed capture or a wrong colour leaves the total below
        // 4 x 10 = 40.
        if (img && at(*img, 0, 0) == kRed && at(*img, 150, 50) == kBlue) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good, 40);
}
