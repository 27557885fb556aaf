#pragma once
// A deterministic synthetic desktop for the template-matching benchmark:
// gradient wallpaper, windows with title bars, text, buttons and pictures,
// desktop icons and a taskbar.
#include <cstdint>
#include <vector>

namespace velistra::bench {

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> px;
};

struct Spot {
  std::uint32_t x, y;  // top-left corner of an interesting element
};

struct Desktop {
  Rgba image;
  std::vector<Spot> icons;    // 16x16 taskbar icons
  std::vector<Spot> buttons;  // buttons inside windows
  std::vector<Spot> windows;  // window corners
};

Desktop make_desktop(std::uint32_t width, std::uint32_t height, std::uint32_t seed);
Rgba crop(const Rgba& img, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);

}  // namespace velistra::bench
