/*
 * Paints a fake screen into an RGBA buffer and records the corners of some of the elements it
 * draws. One generator is passed through the font, text and picture steps, so the order of draws
 * is part of the result: adding, dropping or moving one rng() call shifts the random choices after
 * it. Shapes are opaque and painted back to front, later ones covering earlier ones. crop copies a
 * rectangle out, for example at a recorded corner.
 */
#include "template_match_desktop.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace velistra::bench {
namespace {

struct Painter {
  Rgba& img;
  // Drops pixels outside the image, so shapes may run past an edge, and clamps each channel
  // because the narrowing cast would otherwise wrap, 256 becoming 0.
  void put(int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= static_cast<int>(img.width) || y >= static_cast<int>(img.height)) return;
    std::uint8_t* p = &img.px[(static_cast<std::size_t>(y) * img.width + x) * 4];
    p[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
    p[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
    p[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
    p[3] = 255;
  }
  void rect(int x, int y, int w, int h, int r, int g, int b) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) put(x + i, y + j, r, g, b);
  }
  void frame(int x, int y, int w, int h, int r, int g, int b) {
    rect(x, y, w, 1, r, g, b);
    rect(x, y + h - 1, w, 1, r, g, b);
    rect(x, y, 1, h, r, g, b);
    rect(x + w - 1, y, 1, h, r, g, b);
  }
};

// 5x8 glyph bitmaps drawn from a seeded generator: text-like strokes.
struct Font {
  // Each glyph uses the low 40 bits, row by row: bit j * 5 + i is column i of row j, so bit 7 is
  // column 2 of row 1.
  std::vector<std::uint64_t> glyphs;
  explicit Font(std::mt19937& rng) {
    for (int k = 0; k < 60; ++k) {
      std::uint64_t bits = 0;
      for (int b = 0; b < 40; ++b)
        if (rng() % 100 < 38) bits |= std::uint64_t{1} << b;
      glyphs.push_back(bits);
    }
  }
};

// Each character advances 6 pixels, 5 of glyph and 1 of gap, so 24 characters span 144. A space
// costs one draw and a glyph two, so the generator's position afterwards depends on the values
// drawn.
void text(Painter& p, const Font& f, std::mt19937& rng, int x, int y, int chars, int r, int g, int b) {
  for (int c = 0; c < chars; ++c) {
    if (rng() % 7 == 0) {  // a space
      x += 6;
      continue;
    }
    const std::uint64_t bits = f.glyphs[rng() % f.glyphs.size()];
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 5; ++i)
        if (bits >> (j * 5 + i) & 1) p.put(x + i, y + j, r, g, b);
    x += 6;
  }
}

void picture(Painter& p, std::mt19937& rng, int x, int y, int w, int h) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  double fx[3], fy[3], ph[3];
  for (int k = 0; k < 3; ++k) {
    fx[k] = 0.01 + 0.08 * u(rng);
    fy[k] = 0.01 + 0.08 * u(rng);
    ph[k] = 6.28 * u(rng);
  }
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const double a = std::sin(i * fx[0] + j * fy[0] + ph[0]);
      const double b = std::sin(i * fx[1] - j * fy[1] + ph[1]);
      const double c = std::sin(i * fx[2] * 0.5 + j * fy[2] * 2 + ph[2]);
      p.put(x + i, y + j, static_cast<int>(128 + 90 * a + 30 * c), static_cast<int>(120 + 80 * b),
            static_cast<int>(110 + 60 * c + 40 * a));
    }
}

}  // namespace

Desktop make_desktop(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  Desktop d;
  d.image.width = width;
  d.image.height = height;
  // Widening before the multiplication matters: 32768 x 32768 x 4 would wrap to 0 in 32 bits.
  d.image.px.assign(static_cast<std::size_t>(width) * height * 4, 255);
  std::mt19937 rng(seed);
  Font font(rng);
  Painter p{d.image};
  const int W = static_cast<int>(width), H = static_cast<int>(height);
  const int hue = static_cast<int>(rng() % 60);
  // Wallpaper: a smooth gradient.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      p.put(x, y, 20 + hue + x * 40 / W, 60 + y * 80 / H, 140 + (x + y) * 60 / (W + H));
  // Desktop icons down the left edge.
  for (int k = 0; k < 8; ++k) {
    const int ix = 20, iy = 20 + k * 110;
    const int r = static_cast<int>(rng() % 256), g = static_cast<int>(rng() % 256),
              b = static_cast<int>(rng() % 256);
    p.rect(ix, iy, 48, 48, r, g, b);
    p.rect(ix + 8, iy + 8, 32, 20, 255 - r, 255 - g, b / 2);
    p.frame(ix, iy, 48, 48, 30, 30, 30);
    text(p, font, rng, ix - 4, iy + 56, 9, 250, 250, 250);
  }
  // Windows in a loose grid, none overlapping.
  const int cols = 3, rows = 2;
  const int cw = (W - 120) / cols, ch = (H - 60) / rows;
  for (int wy = 0; wy < rows; ++wy)
    for (int wx = 0; wx < cols; ++wx) {
      // The jitter is smaller than the margins taken off the size: a window ends at (wx + 1) * cw
      // + 99 at most, and its right neighbour starts at (wx + 1) * cw + 110 or later, which leaves
      // at least 11 pixels.
      const int x0 = 110 + wx * cw + static_cast<int>(rng() % 30);
      const int y0 = 10 + wy * ch + static_cast<int>(rng() % 20);
      const int w = cw - 40 - static_cast<int>(rng() % 40), h = ch - 30 - static_cast<int>(rng() % 30);
      d.windows.push_back({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0)});
      p.rect(x0, y0, w, h, 240, 240, 240);
      p.frame(x0, y0, w, h, 90, 90, 90);
      const int tr = 40 + static_cast<int>(rng() % 80), tg = 70 + static_cast<int>(rng() % 80);
      for (int j = 0; j < 26; ++j) p.rect(x0 + 1, y0 + 1 + j, w - 2, 1, tr + j, tg + j, 200);
      text(p, font, rng, x0 + 30, y0 + 9, 24, 255, 255, 255);
      p.rect(x0 + w - 24, y0 + 5, 16, 16, 200, 60, 50);  // close box
      // Body: text lines, a picture and a row of buttons.
      int ty = y0 + 40;
      // Stops 200 pixels above the window's bottom, clear of the buttons: with h = 310 the offsets
      // 40, 54, 68, 82 and 96 give five lines.
      for (int line = 0; ty < y0 + h - 200 && line < 14; ++line, ty += 14)
        text(p, font, rng, x0 + 12, ty, 20 + static_cast<int>(rng() % 40), 20, 20, 20);
      // Painted after the text, whose longest lines can reach beneath it: 59 characters from x0 +
      // 12 end near x0 + 365, while in a 540-pixel window the picture starts at x0 + 340.
      picture(p, rng, x0 + w - 200, y0 + 40, 180, 130);
      for (int bi = 0; bi < 3; ++bi) {
        const int bx = x0 + 20 + bi * 110, by = y0 + h - 60;
        // A narrow window gets fewer buttons: the third ends at x0 + 330, so a width of 320 yields
        // two.
        if (bx + 90 > x0 + w) break;
        p.rect(bx, by, 90, 28, 225, 225, 230);
        p.frame(bx, by, 90, 28, 120, 120, 140);
        text(p, font, rng, bx + 15, by + 10, 10, 10, 10, 10);
        d.buttons.push_back({static_cast<std::uint32_t>(bx), static_cast<std::uint32_t>(by)});
      }
    }
  // Taskbar with small icons.
  p.rect(0, H - 40, W, 40, 35, 38, 45);
  for (int k = 0; k < 20; ++k) {
    const int ix = 60 + k * 28, iy = H - 28;
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) {
        const unsigned v = rng();
        p.put(ix + i, iy + j, static_cast<int>((v & 0xff) / 2 + (i * 8)), static_cast<int>((v >> 8 & 0xff) / 2),
              static_cast<int>(j * 15));
      }
    d.icons.push_back({static_cast<std::uint32_t>(ix), static_cast<std::uint32_t>(iy)});
  }
  text(p, font, rng, W - 60, H - 24, 5, 230, 230, 230);
  return d;
}

// The rectangle must lie inside img, since rows are copied whole, without the clipping that put
// does. Rows sit img.width * 4 bytes apart in the source but w * 4 in the result.
Rgba crop(const Rgba& img, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  Rgba out;
  out.width = w;
  out.height = h;
  out.px.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t j = 0; j < h; ++j)
    std::copy_n(&img.px[((static_cast<std::size_t>(y) + j) * img.width + x) * 4], static_cast<std::size_t>(w) * 4,
                &out.px[static_cast<std::size_t>(j) * w * 4]);
  return out;
}

}  // namespace velistra::bench
