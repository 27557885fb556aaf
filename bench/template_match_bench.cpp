// Template matching: the production matcher against OpenCV's full
// TM_CCOEFF_NORMED search (best point included), and its point against the
// literal search's. Screens: synthetic desktops at 1920x1080 and 3840x2160,
// a flat colour and a page of text; templates of 16 to 400 pixels, cut from
// the screen (present) or from another one (absent). Each case is timed on
// one thread and on the cores the process may use (its affinity: under
// `taskset -c 0,1` two), both sides with the same thread count and
// an allocator that keeps freed memory, both from the RGBA pixels (each
// side's grey conversion is timed). One line per case and thread count:
//   find_template <case> isa=<level> threads=<n> ours_ms=<x> opencv_ms=<y> ratio=<y/x> same_point=<yes|no>
// (medians of --runs runs, default 5). Our side runs once per processor
// level the machine has (or only the one VELISTRA_ISA names), each line
// with isa=<level> after the case; OpenCV runs once per case and thread
// count, in the same process. The literal points are cached in
// bench_template_match.points beside the program, keyed by the inputs.
//
// On an X display (e.g. tests/x11/run_with_xvfb.sh <this program>) each case
// whose screen has the display's size is also put on the screen and searched
// the way FIND_IMAGE does it: the template read from its PNG file and decoded,
// the whole screen captured, the search, all on every thread, against the
// way a script user does it with OpenCV (read and decode the file, grab the
// screen through shared memory, grey conversion, matchTemplate, minMaxLoc):
//   find_image <case> isa=<level> threads=<n> ours_ms=<x> grab_opencv_ms=<y> ratio=<y/x> same_point=<yes|no>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <malloc.h>
#include <map>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_support.h"
#include "core/os/cores.h"
#include "core/png.h"
#include "engine/match/template_match.h"
#ifdef VELISTRA_BENCH_X11
#include "engine/capture.h"
#include "platform/x11/screen.h"
#include "platform/x11/x11_common.h"
#include "x11_raw_grab.h"
#endif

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
    for (int x = 0; x < W; ++x) p.put(x, y, 20 + hue + x * 40 / W, 60 + y * 80 / H, 140 + (x + y) * 60 / (W + H));
  // Desktop icons down the left edge.
  for (int k = 0; k < 8; ++k) {
    const int ix = 20, iy = 20 + k * 110;
    const int r = static_cast<int>(rng() % 256), g = static_cast<int>(rng() % 256), b = static_cast<int>(rng() % 256);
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

// A page of text: black glyph strokes on white, lines of varying length.
Rgba make_text_page(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  Rgba img;
  img.width = width;
  img.height = height;
  img.px.assign(static_cast<std::size_t>(width) * height * 4, 255);
  std::mt19937 rng(seed);
  Font font(rng);
  Painter p{img};
  for (int y = 12; y + 10 < static_cast<int>(height); y += 13) {
    const int chars = 40 + static_cast<int>(rng() % ((width - 40) / 6 - 40));
    text(p, font, rng, 20, y, chars, 0, 0, 0);
  }
  return img;
}

}  // namespace velistra::bench

using velistra::bench::Rgba;
using velistra::engine::MatchPoint;
namespace detail = velistra::engine::detail;

namespace {

constexpr double kThreshold = 0.85;  // the settings' default

bool g_cpu_time = false;  // processor time of the process instead of wall time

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
  fn();  // warm-up: caches, allocator, lazily built tables
  for (int i = 0; i < runs; ++i) {
    const double a = now_ms();
    fn();
    t.push_back(now_ms() - a);
  }
  return velistra::bench::median(std::move(t));
}

// The literal search (every window, the step-by-step arithmetic), its rows
// shared out over threads and merged in row order.
std::optional<MatchPoint> literal_point(const Rgba& s, const Rgba& t, double threshold) {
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
  for (unsigned i = 0; i < velistra::os::usable_cores(); ++i) pool.emplace_back(work);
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

std::uint64_t fnv1a(std::uint64_t h, const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Literal points survive between runs: the search is the same for the same
// inputs, and at 3840x2160 it takes minutes.
class PointCache {
 public:
  explicit PointCache(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_);
    std::string key, value;
    while (in >> key >> value) points_[key] = value;
  }
  std::optional<MatchPoint> get(const Rgba& s, const Rgba& t) {
    const std::string k = key(s, t);
    auto it = points_.find(k);
    std::optional<MatchPoint> p;
    if (it == points_.end()) {
      p = literal_point(s, t, kThreshold);
      points_[k] = p ? std::to_string(p->x) + "," + std::to_string(p->y) : "none";
      std::ofstream(path_, std::ios::app) << k << " " << points_[k] << "\n";
      return p;
    }
    if (it->second == "none") return std::nullopt;
    const auto comma = it->second.find(',');
    return MatchPoint{static_cast<std::uint32_t>(std::stoul(it->second.substr(0, comma))),
                      static_cast<std::uint32_t>(std::stoul(it->second.substr(comma + 1)))};
  }

 private:
  static std::string key(const Rgba& s, const Rgba& t) {
    std::uint64_t h = fnv1a(1469598103934665603ull, s.px);
    h = fnv1a(h, t.px);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%ux%u/%ux%u/%.3f/%016llx", s.width, s.height, t.width, t.height, kThreshold,
                  static_cast<unsigned long long>(h));
    return buf;
  }
  std::string path_;
  std::map<std::string, std::string> points_;
};

// The RGBA pixels as an OpenCV image, without a copy.
cv::Mat rgba_mat(const Rgba& img) {
  return cv::Mat(static_cast<int>(img.height), static_cast<int>(img.width), CV_8UC4,
                 const_cast<std::uint8_t*>(img.px.data()));
}

void paste(Rgba& dst, const Rgba& src, std::uint32_t x, std::uint32_t y) {
  for (std::uint32_t j = 0; j < src.height; ++j)
    std::copy_n(&src.px[static_cast<std::size_t>(j) * src.width * 4], static_cast<std::size_t>(src.width) * 4,
                &dst.px[((static_cast<std::size_t>(y) + j) * dst.width + x) * 4]);
}

// The reference search: normalised cross-correlation of the grey pictures,
// then its best place.
void opencv_search(const cv::Mat& screen, const cv::Mat& templ, cv::Mat& result) {
  cv::matchTemplate(screen, templ, result, cv::TM_CCOEFF_NORMED);
  double lo, hi;
  cv::Point plo, phi;
  cv::minMaxLoc(result, &lo, &hi, &plo, &phi);
}

struct Case {
  std::string name;
  const Rgba* screen;
  Rgba templ;
};

#ifdef VELISTRA_BENCH_X11
// The display the FIND_IMAGE lines put their screens on: one connection to
// paint the root window and grab it raw (the OpenCV side), the program's own
// screen capture on another.
class XDesk {
 public:
  bool open() {
    auto a = velistra::platform::x11::open_display("");
    auto b = velistra::platform::x11::open_display("");
    if (!a || !b) return false;
    paint_ = std::move(*a);
    screen_ = std::make_unique<velistra::platform::x11::X11Screen>(std::move(*b));
    Display* d = paint_.get();
    const int scr = DefaultScreen(d);
    width_ = static_cast<std::uint32_t>(DisplayWidth(d, scr));
    height_ = static_cast<std::uint32_t>(DisplayHeight(d, scr));
    if (!XShmQueryExtension(d)) return false;
    grab_ = velistra::bench::attach_root_shm(d, shm_);
    return grab_ && grab_->bits_per_pixel == 32;
  }
  bool fits(const Rgba& img) const { return img.width == width_ && img.height == height_; }
  // The picture as the root window's background; false when a capture does
  // not give it back.
  bool show(const Rgba& img) {
    if (shown_ == &img) return true;
    Display* d = paint_.get();
    const int scr = DefaultScreen(d);
    XImage* x = XCreateImage(d, DefaultVisual(d, scr), unsigned(DefaultDepth(d, scr)), ZPixmap, 0, nullptr, width_,
                             height_, 32, 0);
    x->data = static_cast<char*>(std::malloc(std::size_t(x->bytes_per_line) * height_));
    for (std::uint32_t y = 0; y < height_; ++y)
      for (std::uint32_t i = 0; i < width_; ++i) {
        const std::uint8_t* p = &img.px[(std::size_t(y) * width_ + i) * 4];
        XPutPixel(x, int(i), int(y), (unsigned long)p[0] << 16 | (unsigned long)p[1] << 8 | p[2]);
      }
    const Window root = RootWindow(d, scr);
    const Pixmap pm = XCreatePixmap(d, root, width_, height_, unsigned(DefaultDepth(d, scr)));
    const GC gc = XCreateGC(d, pm, 0, nullptr);
    XPutImage(d, pm, gc, x, 0, 0, 0, 0, width_, height_);
    XSetWindowBackgroundPixmap(d, root, pm);
    XClearWindow(d, root);
    XFreeGC(d, gc);
    XFreePixmap(d, pm);
    XDestroyImage(x);
    XSync(d, False);
    auto shot = velistra::engine::capture_primary_screen(*screen_);
    if (!shot) return false;
    for (std::size_t i = 0; i < img.px.size(); i += 4)
      if (shot->rgba[i] != img.px[i] || shot->rgba[i + 1] != img.px[i + 1] || shot->rgba[i + 2] != img.px[i + 2])
        return false;
    shown_ = &img;
    return true;
  }
  velistra::platform::x11::X11Screen& screen() { return *screen_; }
  // The raw grab, as B, G, R, X rows.
  cv::Mat grab() {
    XShmGetImage(paint_.get(), DefaultRootWindow(paint_.get()), grab_, 0, 0, AllPlanes);
    return cv::Mat(int(height_), int(width_), CV_8UC4, grab_->data, std::size_t(grab_->bytes_per_line));
  }

 private:
  velistra::platform::x11::DisplayPtr paint_;
  std::unique_ptr<velistra::platform::x11::X11Screen> screen_;
  std::uint32_t width_ = 0, height_ = 0;
  XShmSegmentInfo shm_{};
  XImage* grab_ = nullptr;
  const Rgba* shown_ = nullptr;
};

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process, for both sides: without this glibc
  // hands every large buffer back after each call and the next call pays
  // the page faults again, which no long-running program sees.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);

  std::string filter;
  int runs = 5;
  auto method = detail::MatchOptions::Method::Automatic;
  bool cpu_time = false;  // --cpu: the one-thread lines in processor time (a busy machine)
  unsigned all_threads = std::min(8u, velistra::os::usable_cores());
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Parts of the case names to run, separated by commas: a case runs when it holds any.
    if (a == "--cases" && i + 1 < argc) filter = argv[++i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (a == "--threads" && i + 1 < argc) all_threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    if (a == "--cpu") cpu_time = true;
    // --method direct|fft: force one way of summing windows (for tuning the choice).
    if (a == "--method" && i + 1 < argc) {
      const std::string m = argv[++i];
      method = m == "fft" ? detail::MatchOptions::Method::Fft : detail::MatchOptions::Method::Direct;
    }
  }
  // Every level this processor runs, or the one VELISTRA_ISA names (refused
  // when the processor lacks it).
  std::vector<detail::Isa> levels;
  try {
    if (const char* forced = std::getenv("VELISTRA_ISA"); forced != nullptr && *forced != '\0')
      levels.push_back(detail::active_isa());
    else
      for (auto level : {detail::Isa::Portable, detail::Isa::Avx2, detail::Isa::AvxVnni, detail::Isa::Avx512})
        if (detail::isa_supported(level)) levels.push_back(level);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  std::string cache_path = argv[0];
  cache_path += ".points";
  PointCache cache(cache_path.substr(0, cache_path.rfind('/') + 1) + "bench_template_match.points");

  using velistra::bench::Desktop;
  const Desktop desk = velistra::bench::make_desktop(1920, 1080, 1);
  const Desktop other = velistra::bench::make_desktop(1920, 1080, 2);
  const Desktop desk4k = velistra::bench::make_desktop(3840, 2160, 3);
  const Desktop other4k = velistra::bench::make_desktop(3840, 2160, 4);
  const Rgba page = velistra::bench::make_text_page(1920, 1080, 5);
  const Rgba other_page = velistra::bench::make_text_page(1920, 1080, 6);
  // The crops that stand for what users look for: an icon, a button, a
  // dialog's corner, part of a window, a large part of the screen.
  auto cut = [](const Desktop& d, std::uint32_t size) {
    switch (size) {
      case 16: return velistra::bench::crop(d.image, d.icons[5].x, d.icons[5].y, 16, 16);
      case 50: return velistra::bench::crop(d.image, d.buttons[2].x, d.buttons[2].y - 11, 50, 50);
      case 100: return velistra::bench::crop(d.image, d.buttons[3].x - 5, d.buttons[3].y - 36, 100, 100);
      case 200: return velistra::bench::crop(d.image, d.windows[4].x - 10, d.windows[4].y - 10, 200, 200);
      default: return velistra::bench::crop(d.image, d.windows[1].x - 10, d.windows[1].y - 10, size, size);
    }
  };
  const std::uint32_t sizes[] = {16, 50, 100, 200, 400};
  std::vector<Rgba> flats;  // a flat colour; the present template pasted onto it
  flats.reserve(std::size(sizes) + 1);
  Rgba flat;
  flat.width = 1920;
  flat.height = 1080;
  flat.px.resize(static_cast<std::size_t>(1920) * 1080 * 4);
  for (std::size_t i = 0; i < flat.px.size(); i += 4) {
    flat.px[i] = 58, flat.px[i + 1] = 110, flat.px[i + 2] = 165, flat.px[i + 3] = 255;
  }
  flats.push_back(flat);
  std::vector<Case> cases;
  for (std::uint32_t size : sizes) {
    const std::string n = std::to_string(size);
    cases.push_back({"desktop_1080_present_" + n, &desk.image, cut(desk, size)});
    cases.push_back({"desktop_1080_absent_" + n, &desk.image, cut(other, size)});
    cases.push_back({"desktop_2160_present_" + n, &desk4k.image, cut(desk4k, size)});
    cases.push_back({"desktop_2160_absent_" + n, &desk4k.image, cut(other4k, size)});
    Rgba t = cut(desk, size);
    flats.push_back(flat);
    paste(flats.back(), t, 700, 300);
    cases.push_back({"flat_1080_present_" + n, &flats.back(), t});
    cases.push_back({"flat_1080_absent_" + n, &flats.front(), t});
    cases.push_back({"text_1080_present_" + n, &page, velistra::bench::crop(page, 300, 200, size, size)});
    cases.push_back({"text_1080_absent_" + n, &page, velistra::bench::crop(other_page, 300, 200, size, size)});
  }
#ifdef VELISTRA_BENCH_X11
  XDesk xdesk;
  const bool on_display = std::getenv("DISPLAY") != nullptr && xdesk.open();
  char dir_template[] = "/tmp/bench_find_image.XXXXXX";
  const std::string dir = on_display && mkdtemp(dir_template) ? dir_template : "";
  std::printf("# find_image lines: %s\n", dir.empty() ? "no X display with shared memory" : "on this display");
#endif
  std::string level_names;
  for (auto level : levels) level_names += (level_names.empty() ? "" : ",") + std::string(detail::isa_name(level));
  std::printf(
      "# load average at start: %s; runs=%d; cores this process may use=%u; threads used=1 and %u; "
      "levels=%s\n",
      velistra::bench::load_average().c_str(), runs, velistra::os::usable_cores(), all_threads, level_names.c_str());
  std::fflush(stdout);
  for (const auto& c : cases) {
    if (!filter.empty()) {
      bool wanted = false;
      for (std::size_t at = 0; at <= filter.size() && !wanted;) {
        const std::size_t end = std::min(filter.find(',', at), filter.size());
        const std::string part = filter.substr(at, end - at);
        wanted = !part.empty() && c.name.find(part) != std::string::npos;
        at = end + 1;
      }
      if (!wanted) continue;
    }
    const Rgba& s = *c.screen;
    const auto want = cache.get(s, c.templ);
    // Both sides start from the RGBA pixels: the grey conversion of screen
    // and template is timed on each side.
    const cv::Mat screen_rgba = rgba_mat(s);
    const cv::Mat templ_rgba = rgba_mat(c.templ);
    for (unsigned threads : {1u, all_threads}) {
      detail::MatchOptions options;
      options.threads = threads;
      options.method = method;
      // Processor time says nothing of a search on several threads.
      g_cpu_time = cpu_time && threads == 1;
      cv::setNumThreads(static_cast<int>(threads));
      cv::Mat screen, tm, result;
      const double cv_ms = time_ms(
          [&] {
            cv::cvtColor(screen_rgba, screen, cv::COLOR_RGBA2GRAY);
            cv::cvtColor(templ_rgba, tm, cv::COLOR_RGBA2GRAY);
            opencv_search(screen, tm, result);
          },
          runs);
      for (auto level : levels) {
        detail::use_isa(level);
        std::optional<MatchPoint> ours;
        const double ours_ms = time_ms(
            [&] {
              ours = detail::find_template_on(options, s.px, s.width, s.height, c.templ.px, c.templ.width,
                                              c.templ.height, kThreshold);
            },
            runs);
        std::printf("find_template %s isa=%s threads=%u ours_ms=%.3f opencv_ms=%.3f ratio=%.2f same_point=%s\n",
                    c.name.c_str(), detail::isa_name(level).data(), threads, ours_ms, cv_ms, cv_ms / ours_ms,
                    ours == want ? "yes" : "no");
        std::fflush(stdout);
      }
    }
#ifdef VELISTRA_BENCH_X11
    if (!dir.empty() && xdesk.fits(s)) {
      if (!xdesk.show(s)) {
        std::printf("# find_image %s: the display does not show the picture as painted\n", c.name.c_str());
        continue;
      }
      const std::string path = dir + "/" + c.name + ".png";
      const auto png = velistra::png_encode_rgba(c.templ.width, c.templ.height, c.templ.px);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
      g_cpu_time = false;
      cv::setNumThreads(static_cast<int>(all_threads));
      const double cv_ms = time_ms(
          [&] {
            const auto bytes = read_file(path);
            const cv::Mat tm = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
            cv::Mat screen, result;
            cv::cvtColor(xdesk.grab(), screen, cv::COLOR_BGRA2GRAY);
            opencv_search(screen, tm, result);
          },
          runs);
      for (auto level : levels) {
        detail::use_isa(level);
        std::optional<MatchPoint> ours;
        const double ours_ms = time_ms(
            [&] {
              const auto bytes = read_file(path);
              const auto templ = velistra::png_decode_rgba(bytes);
              auto found = velistra::engine::find_template_on_screen(xdesk.screen(), *templ, kThreshold);
              ours = found ? *found : std::nullopt;
            },
            runs);
        std::printf("find_image %s isa=%s threads=%u ours_ms=%.3f grab_opencv_ms=%.3f ratio=%.2f same_point=%s\n",
                    c.name.c_str(), detail::isa_name(level).data(), all_threads, ours_ms, cv_ms, cv_ms / ours_ms,
                    ours == want ? "yes" : "no");
        std::fflush(stdout);
      }
    }
#endif
  }
  std::printf("# load average at end: %s\n", velistra::bench::load_average().c_str());
#ifdef VELISTRA_BENCH_X11
  if (!dir.empty()) std::filesystem::remove_all(dir);
#endif
  return 0;
}
