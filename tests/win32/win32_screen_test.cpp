// GDI capture under Wine: a colour of our own window, black off the screen.
#include "platform/win32/screen.h"
#include "win32_support.h"

using namespace velistra;
using namespace velistra::platform;
using namespace velistra::platform::win32;
using namespace velistra::platform::win32::testing;

namespace {

// How many pixels of the image have exactly this colour (alpha 255).
std::size_t count(const RgbaImage& image, Rgb c) {
  // Each comparison chain adds 1 or 0. Testing i + 3 keeps the last read inside the buffer even if
  // its size is no multiple of four.
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
    n += image.rgba[i] == c.r && image.rgba[i + 1] == c.g && image.rgba[i + 2] == c.b && image.rgba[i + 3] == 255;
  return n;
}

}  // namespace

TEST(Win32Screen, CapturesAKnownColourAndBlackOffTheScreen) {
  Win32Screen screen;
  EXPECT_EQ(screen.primary_size(), (Size{1920, 1080}));
  const Rgb green{12, 200, 34};
  TestWindow win(L"colour", 100, 100, 300, 240, RGB(green.r, green.g, green.b));
  // The window paints on its own thread, so its colour may reach the screen after the constructor
  // returns.
  ASSERT_TRUE(eventually([&] {
    auto p = screen.pixel(250, 250);
    return p && *p == green;
  }));

  // Columns 200 to 249 and rows 200 to 239 lie inside the window and below its EDIT control, so
  // all 2000 pixels must be green.
  auto inside = screen.capture(200, 200, 50, 40);
  ASSERT_TRUE(inside) << inside.error().message;
  EXPECT_EQ(inside->width, 50u);
  EXPECT_EQ(inside->height, 40u);
  ASSERT_EQ(inside->rgba.size(), 50u * 40u * 4u);
  EXPECT_EQ(count(*inside, green), 50u * 40u);

  // Straddling the top-left corner: a quarter on the screen, the rest black.
  auto corner = screen.capture(-10, -10, 20, 20);
  ASSERT_TRUE(corner) << corner.error().message;
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 20; ++x) {
      // Image column x shows screen column x - 10, so from 10 on in both directions it is desktop,
      // whose content is unknown.
      if (x >= 10 && y >= 10) continue;
      // Rows follow each other without padding: x = 3, y = 2 starts at byte (2 * 20 + 3) * 4 =
      // 172.
      const std::uint8_t* px = &corner->rgba[(y * 20 + x) * 4];
      ASSERT_TRUE(px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 255) << x << "," << y;
    }
  auto off = screen.capture(5000, 5000, 8, 8);
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_EQ(count(*off, Rgb{0, 0, 0}), 64u);

  // A point off the screen is a success holding no colour, not an error.
  auto outside = screen.pixel(-1, 5);
  ASSERT_TRUE(outside);
  EXPECT_EQ(*outside, std::nullopt);

  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {10, -1}}) {
    auto r = screen.capture(0, 0, w, h);
    ASSERT_FALSE(r) << w << "x" << h;
    EXPECT_EQ(r.error().message, kSizeNotPositive);
  }
  // Both sizes are positive, so this gets past the size check; four bytes a pixel would need 40
  // billion bytes.
  auto huge = screen.capture(0, 0, 100000, 100000);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, kCaptureBufferFailed);
}
