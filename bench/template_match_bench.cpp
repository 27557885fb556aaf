// Template matching: the production matcher against OpenCV's full
// TM_CCOEFF_NORMED search and against the literal search's point, on a
// synthetic 1920x1080 desktop. One line per case on stdout:
//   find_template <case> ours_ms=<x> opencv_ms=<y> ratio=<y/x> same_point=<yes|no>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/template_match.h"

// A deterministic synthetic desktop: gradient wallpaper, windows with title
// bars, text, buttons and pictures, desktop icons and a taskbar.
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


namespace {

struct Painter {
  Rgba& img;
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
      for (int line = 0; ty < y0 + h - 200 && line < 14; ++line, ty += 14)
        text(p, font, rng, x0 + 12, ty, 20 + static_cast<int>(rng() % 40), 20, 20, 20);
      picture(p, rng, x0 + w - 200, y0 + 40, 180, 130);
      for (int bi = 0; bi < 3; ++bi) {
        const int bx = x0 + 20 + bi * 110, by = y0 + h - 60;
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

using velistra::bench::Rgba;
using velistra::engine::MatchPoint;
namespace detail = velistra::engine::detail;

namespace {

constexpr double kThreshold = 0.85;  // the settings' default

bool g_cpu_time = false;  // --cpu: processor time instead of wall time (a busy machine)

double now_ms() {
  if (g_cpu_time) {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double time_ms(const std::function<void()>& fn, int runs) {
  std::vector<double> t;
  fn();  // warm-up
  for (int i = 0; i < runs; ++i) {
    const double a = now_ms();
    fn();
    t.push_back(now_ms() - a);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The literal search's point, its windows shared out over threads by rows and
// merged in row order (the same per-window arithmetic as the literal matcher).
std::optional<MatchPoint> reference_point(const Rgba& s, const Rgba& t, double threshold) {
  if (!detail::usable_inputs(s.px.size(), s.width, s.height, t.px.size(), t.width, t.height)) return {};
  const auto sg = velistra::engine::to_grayscale(s.px, s.width, s.height);
  const auto tg = velistra::engine::to_grayscale(t.px, t.width, t.height);
  const auto ts = detail::grey_template_stats(tg.data(), t.width, t.height);
  if (std::sqrt(ts.energy) < 1e-6) return {};
  const std::uint32_t ny = s.height - t.height + 1, nx = s.width - t.width + 1;
  struct RowBest {
    double score = -1.0;
    std::optional<MatchPoint> at;
  };
  std::vector<RowBest> rows(ny);
  std::atomic<std::uint32_t> next{0};
  auto work = [&] {
    for (std::uint32_t y; (y = next.fetch_add(1)) < ny;) {
      RowBest rb;
      for (std::uint32_t x = 0; x < nx; ++x) {
        const auto sc = detail::literal_window_score(sg.data(), s.width, x, y, ts);
        if (sc && *sc > threshold && *sc > rb.score) {
          rb.score = *sc;
          rb.at = MatchPoint{x + t.width / 2, y + t.height / 2};
        }
      }
      rows[y] = rb;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) pool.emplace_back(work);
  for (auto& th : pool) th.join();
  double best = -1.0;
  std::optional<MatchPoint> result;
  for (const auto& rb : rows)
    if (rb.at && rb.score > best) {
      best = rb.score;
      result = rb.at;
    }
  return result;
}

cv::Mat grey_mat(const Rgba& img) {
  const auto g = velistra::engine::to_grayscale(img.px, img.width, img.height);
  cv::Mat m(static_cast<int>(img.height), static_cast<int>(img.width), CV_8UC1);
  std::memcpy(m.data, g.data(), g.size());
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // --no-reference skips the literal search; --only <case> runs one case.
  bool skip_reference = false;
  std::string only;
  bool single = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-reference") skip_reference = true;
    if (a == "--only" && i + 1 < argc) only = argv[++i], skip_reference = true;
    if (a == "--single") single = true;
    if (a == "--cpu") g_cpu_time = true;
  }
  // --single: both sides on one thread (for a machine busy with other work).
  if (single) cv::setNumThreads(1);
  const auto desk = velistra::bench::make_desktop(1920, 1080, 1);
  const auto other = velistra::bench::make_desktop(1920, 1080, 2);
  struct Case {
    std::string name;
    Rgba templ;
  };
  auto cut = [](const velistra::bench::Desktop& d, std::uint32_t size) {
    switch (size) {
      case 16: return velistra::bench::crop(d.image, d.icons[5].x, d.icons[5].y, 16, 16);
      case 50: return velistra::bench::crop(d.image, d.buttons[2].x, d.buttons[2].y - 11, 50, 50);
      case 100: return velistra::bench::crop(d.image, d.buttons[3].x - 5, d.buttons[3].y - 36, 100, 100);
      default: return velistra::bench::crop(d.image, d.windows[4].x - 10, d.windows[4].y - 10, 200, 200);
    }
  };
  std::vector<Case> cases;
  for (std::uint32_t size : {16u, 50u, 100u, 200u}) {
    cases.push_back({"present_" + std::to_string(size), cut(desk, size)});
    cases.push_back({"absent_" + std::to_string(size), cut(other, size)});
  }
  const cv::Mat screen = grey_mat(desk.image);
  for (const auto& c : cases) {
    if (!only.empty() && c.name != only) continue;
    std::optional<MatchPoint> ours;
    const double ours_ms = time_ms(
        [&] {
          ours = single ? detail::find_template_on({}, desk.image.px, desk.image.width, desk.image.height,
                                                   c.templ.px, c.templ.width, c.templ.height, kThreshold)
                        : velistra::engine::find_template(desk.image.px, desk.image.width, desk.image.height, c.templ.px,
                                                 c.templ.width, c.templ.height, kThreshold);
        },
        only.empty() ? 7 : 40);
    const cv::Mat tm = grey_mat(c.templ);
    cv::Mat result;
    const double cv_ms = time_ms(
        [&] {
          cv::matchTemplate(screen, tm, result, cv::TM_CCOEFF_NORMED);
          double lo, hi;
          cv::Point plo, phi;
          cv::minMaxLoc(result, &lo, &hi, &plo, &phi);
        },
        7);
    std::optional<MatchPoint> ref = ours;
    if (!skip_reference) {
      const auto a = std::chrono::steady_clock::now();
      ref = reference_point(desk.image, c.templ, kThreshold);
      const auto b = std::chrono::steady_clock::now();
      std::fprintf(stderr, "reference %s point=%s ms=%.1f (literal, all threads)\n", c.name.c_str(),
                   ref ? (std::to_string(ref->x) + "," + std::to_string(ref->y)).c_str() : "none",
                   std::chrono::duration<double, std::milli>(b - a).count());
    }
    std::printf("find_template %s ours_ms=%.3f opencv_ms=%.3f ratio=%.2f same_point=%s\n", c.name.c_str(), ours_ms,
                cv_ms, cv_ms / ours_ms, ours == ref ? "yes" : "no");
    std::fflush(stdout);
  }
  return 0;
}
