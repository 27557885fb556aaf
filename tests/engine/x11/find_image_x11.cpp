// The image search read straight from the X server's pixels gives the point
// that the search of a captured RGBA picture gives.
#include <gtest/gtest.h>

#include <random>

#include "engine/capture.h"
#include "engine/match/template_match.h"
#include "platform/x11/x11_platform.h"
#include "platform/x11/x11_common.h"

namespace velistra::engine {
namespace {

// The root window's background: noise with flat panels, so that the search
// has both textured and flat windows to look at.
void paint_root(Display* d, std::uint32_t seed) {
  const int scr = DefaultScreen(d);
  const int w = DisplayWidth(d, scr), h = DisplayHeight(d, scr);
  XImage* img = XCreateImage(d, DefaultVisual(d, scr), unsigned(DefaultDepth(d, scr)), ZPixmap, 0, nullptr, unsigned(w),
                             unsigned(h), 32, 0);
  ASSERT_NE(img, nullptr);
  // XDestroyImage later releases this buffer together with the image, so it has to come from
  // malloc.
  img->data = static_cast<char*>(std::malloc(std::size_t(img->bytes_per_line) * h));
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Blocks of 300 by 200 pixels run in diagonals, every third one flat: (280, 150) gives 0 + 0
      // and is panel, (1001, 517) gives 3 + 2 = 5 and is noise.
      const bool panel = (x / 300 + y / 200) % 3 == 0;
      const unsigned long px = panel ? 0x5a6e8cUL : (rng() & 0xffffffUL);
      XPutPixel(img, x, y, px);
    }
  const Window root = RootWindow(d, scr);
  const Pixmap pm = XCreatePixmap(d, root, unsigned(w), unsigned(h), unsigned(DefaultDepth(d, scr)));
  const GC gc = XCreateGC(d, pm, 0, nullptr);
  XPutImage(d, pm, gc, img, 0, 0, 0, 0, unsigned(w), unsigned(h));
  // The server keeps the background's contents, so the pixmap can be freed below; XClearWindow is
  // what makes them visible.
  XSetWindowBackgroundPixmap(d, root, pm);
  XClearWindow(d, root);
  XFreeGC(d, gc);
  XFreePixmap(d, pm);
  XDestroyImage(img);
  // Waits until the server has handled the drawing, so that the capture that follows can't see a
  // half-painted root.
  XSync(d, False);
}

// Rows are packed at four bytes a pixel. Nothing is clipped, so the rectangle must lie inside
// `from`.
RgbaImage cut(const RgbaImage& from, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  RgbaImage out{w, h, {}};
  for (std::uint32_t j = 0; j < h; ++j) {
    const auto* row = &from.rgba[((std::size_t(y) + j) * from.width + x) * 4];
    out.rgba.insert(out.rgba.end(), row, row + std::size_t(w) * 4);
  }
  return out;
}

TEST(FindImageOnScreen, SamePointAsTheSearchOfACapturedPicture) {
  auto display = platform::x11::open_display("");
  ASSERT_TRUE(display) << display.error().message;
  paint_root(display->get(), 7);
  auto backend = platform::x11::open_x11_platform();
  ASSERT_TRUE(backend) << backend.error().message;
  platform::Screen& screen = (*backend)->platform().screen;
  auto shot = capture_primary_screen(screen);
  ASSERT_TRUE(shot) << shot.error().message;
  // Only the size of this cut matters, as every byte is overwritten with noise.
  RgbaImage elsewhere = cut(*shot, 0, 0, 40, 30);
  std::mt19937 rng(3);
  for (auto& b : elsewhere.rgba) b = std::uint8_t(rng());
  struct Case {
    const char* name;
    RgbaImage templ;
    double threshold;
  };
  // The cuts need a screen of at least 1017 by 533. The second takes in a panel's last 20 columns
  // and 50 rows.
  const Case cases[] = {
      {"small, textured", cut(*shot, 1001, 517, 16, 16), 0.85},
      {"large, across a panel's edge", cut(*shot, 280, 150, 120, 90), 0.85},
      {"absent", elsewhere, 0.85},
      {"absent, low threshold", elsewhere, -0.5},
  };
  for (const auto& c : cases) {
    const auto want = find_template(*shot, c.templ, c.threshold);
    const auto got = find_template_on_screen(screen, c.templ, c.threshold);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, want) << c.name;
  }
  // Pins the answer itself, since both searches could agree on a wrong one: the match is the
  // template's centre, 1001 + 8 and 517 + 8.
  EXPECT_EQ(find_template(*shot, cases[0].templ, 0.85), (MatchPoint{1009, 525}));
}

}  // namespace
}  // namespace velistra::engine
