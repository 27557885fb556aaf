#include "engine/match/template_match.h"
#include "engine/match/template_match_fft.h"
#include "core/os/cores.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velistra::engine {
namespace {

// An RGBA pixel whose grey value is exactly `v`, for every v.
const std::array<std::array<std::uint8_t, 4>, 256>& grey_palette() {
  static const auto table = [] {
    std::array<std::array<std::uint8_t, 4>, 256> t{};
    for (int v = 0; v < 256; ++v) {
      bool found = false;
      for (int d = 0; d < 3 && !found; ++d)
        for (int c = 0; c < 3 && !found; ++c) {
          std::array<std::uint8_t, 4> px{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255};
          px[c] = std::uint8_t(std::min(255, v + d));
          if (to_grayscale(px, 1, 1)[0] == v) t[v] = px, found = true;
        }
    }
    return t;
  }();
  return table;
}

struct Img {
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
};

Img from_grey(std::uint32_t w, std::uint32_t h, const std::vector<int>& grey) {
  Img img{w, h, {}};
  for (int v : grey) {
    const auto& px = grey_palette()[v];
    img.rgba.insert(img.rgba.end(), px.begin(), px.end());
  }
  return img;
}

Img crop(const Img& src, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  Img out{w, h, {}};
  for (std::uint32_t j = 0; j < h; ++j) {
    const auto* row = &src.rgba[((y + j) * src.w + x) * 4];
    out.rgba.insert(out.rgba.end(), row, row + w * 4);
  }
  return out;
}

std::optional<MatchPoint> fast(const Img& s, const Img& t, double threshold) {
  return find_template(s.rgba, s.w, s.h, t.rgba, t.w, t.h, threshold);
}
std::optional<MatchPoint> by_fft(const Img& s, const Img& t, double threshold, unsigned threads = 1) {
  detail::MatchOptions opt;
  opt.method = detail::MatchOptions::Method::Fft;
  opt.threads = threads;
  return detail::find_template_on(opt, s.rgba, s.w, s.h, t.rgba, t.w, t.h, threshold);
}
std::optional<MatchPoint> by_bounds(const Img& s, const Img& t, double threshold, unsigned threads = 1) {
  detail::MatchOptions opt;
  opt.method = detail::MatchOptions::Method::Bounds;
  opt.threads = threads;
  return detail::find_template_on(opt, s.rgba, s.w, s.h, t.rgba, t.w, t.h, threshold);
}
std::optional<MatchPoint> literal(const Img& s, const Img& t, double threshold) {
  return find_template_reference(s.rgba, s.w, s.h, t.rgba, t.w, t.h, threshold);
}

// Every processor level this machine runs.
std::vector<detail::Isa> levels() {
  std::vector<detail::Isa> out;
  for (auto level : {detail::Isa::Portable, detail::Isa::Avx2, detail::Isa::AvxVnni, detail::Isa::Avx512})
    if (detail::isa_supported(level)) out.push_back(level);
  return out;
}

// Searches use `level` while it lives.
class AtLevel {
 public:
  explicit AtLevel(detail::Isa level) : before_(detail::active_isa()) { detail::use_isa(level); }
  ~AtLevel() { detail::use_isa(before_); }
  AtLevel(const AtLevel&) = delete;
  AtLevel& operator=(const AtLevel&) = delete;

 private:
  detail::Isa before_;
};

TEST(ToGrayscale, SinglePrecisionFormulaClampedAndTruncated) {
  struct Case {
    std::uint8_t r, g, b, a;
    std::uint8_t grey;
  };
  // (1,1,1) and (128,128,128) come out one lower in double precision.
  const std::vector<Case> cases = {
      {0, 0, 0, 255, 0},         {255, 255, 255, 255, 255}, {255, 0, 0, 255, 76},   {0, 255, 0, 255, 149},
      {0, 0, 255, 255, 29},      {10, 20, 30, 0, 18},       {200, 100, 50, 7, 124}, {1, 1, 1, 255, 1},
      {128, 128, 128, 255, 128}, {37, 37, 37, 255, 36},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> px{c.r, c.g, c.b, c.a};
    EXPECT_EQ(to_grayscale(px, 1, 1), std::vector<std::uint8_t>{c.grey})
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  // A trailing group of fewer than four bytes is ignored.
  const std::vector<std::uint8_t> ragged{255, 0, 0, 255, 9, 9, 9};
  EXPECT_EQ(to_grayscale(ragged, 2, 1), std::vector<std::uint8_t>{76});
}

TEST(ToGrayscale, FastConversionMatchesForEveryColour) {
  std::vector<std::uint8_t> rgba(std::size_t{1} << 26);
  for (std::uint32_t c = 0; c < (1u << 24); ++c) {
    rgba[4 * c] = std::uint8_t(c);
    rgba[4 * c + 1] = std::uint8_t(c >> 8);
    rgba[4 * c + 2] = std::uint8_t(c >> 16);
    rgba[4 * c + 3] = 255;
  }
  const auto slow = to_grayscale(rgba, 1u << 12, 1u << 12);
  std::vector<std::uint8_t> bgrx = rgba;  // the X server's B, G, R, X order gives the same grey
  for (std::size_t i = 0; i < bgrx.size(); i += 4) std::swap(bgrx[i], bgrx[i + 2]);
  std::vector<std::uint8_t> quick(slow.size());
  for (const auto level : levels()) {
    const auto& k = detail::kernels_for(level);
    std::fill(quick.begin(), quick.end(), 0);
    k.grey_rgba(rgba.data(), quick.size(), quick.data());
    EXPECT_TRUE(slow == quick) << detail::isa_name(level);
    std::fill(quick.begin(), quick.end(), 0);
    k.grey_bgrx(bgrx.data(), quick.size(), quick.data());
    EXPECT_TRUE(slow == quick) << detail::isa_name(level) << ", B, G, R, X";
  }
}

// Noise of `levels` evenly spread grey levels.
Img noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed, int levels = 256) {
  std::mt19937 rng(seed);
  std::vector<int> g(w * h);
  for (auto& v : g) v = int(rng() % levels) * (255 / std::max(1, levels - 1));
  return from_grey(w, h, g);
}

TEST(FindTemplate, EdgeCases) {
  const Img img = noise(20, 16, 7);
  const Img tmpl = crop(img, 6, 5, 4, 3);
  const Img same = img;
  const Img flat = from_grey(3, 3, std::vector<int>(9, 90));

  // Upper part (rows above the middle one and the middle row up to its
  // middle column) level with the window's mean, lower part a perfect match:
  // skipped all the same.
  const std::vector<int> upper_flat = {50, 50,  50, 50,  //
                                       50, 50,  50, 50,  //
                                       50, 50,  50, 50,  //
                                       0,  100, 0,  100};
  const std::vector<int>& upper_flat_t = upper_flat;
  const std::vector<int>& upper_flat_w = upper_flat;
  // Four pixels alternating 100/101 in the upper part: exactly 1.0, kept.
  const std::vector<int> edge_t = {0, 255, 0, 255, 0, 255};
  const std::vector<int> edge_w = {100, 101, 100, 101, 100, 101};
  // Upper part exactly flat, the rest identical to the template.
  const std::vector<int> below_t = {100, 100, 100, 100, 99, 101};
  const std::vector<int> below_w = {100, 100, 100, 100, 99, 101};

  // Anti-correlated only: the score is exactly -1.
  const Img anti_s = from_grey(4, 1, {2, 0, 2, 0});
  const Img anti_t = from_grey(4, 1, {0, 2, 0, 2});

  struct Case {
    std::string name;
    Img screen, templ;
    double threshold;
    std::optional<MatchPoint> want;
  };
  const std::vector<Case> cases = {
      {"template found at its place", img, tmpl, 0.9, MatchPoint{6 + 2, 5 + 1}},
      {"same size as the image", img, same, 0.5, MatchPoint{10, 8}},
      {"wider than the image", tmpl, img, -2.0, std::nullopt},
      {"zero width", img, Img{0, 3, {}}, -2.0, std::nullopt},
      {"zero height", img, Img{3, 0, {}}, -2.0, std::nullopt},
      {"uniform template", img, flat, -2.0, std::nullopt},
      {"uniform image", from_grey(8, 8, std::vector<int>(64, 30)), tmpl, -2.0, std::nullopt},
      {"flat upper part skipped", from_grey(4, 4, upper_flat_w), from_grey(4, 4, upper_flat_t), -2.0, std::nullopt},
      {"upper part energy exactly 1 kept", from_grey(6, 1, edge_w), from_grey(6, 1, edge_t), 0.99, MatchPoint{3, 0}},
      {"upper part energy 0 skipped despite a perfect match", from_grey(6, 1, below_w), from_grey(6, 1, below_t), -2.0,
       std::nullopt},
      {"score -1 never beats the start value", anti_s, anti_t, -5.0, std::nullopt},
      {"a perfect score does not exceed 1.0", from_grey(4, 1, {0, 2, 0, 2}), from_grey(4, 1, {0, 2, 0, 2}), 1.0,
       std::nullopt},
      {"a perfect score exceeds 0.999", from_grey(4, 1, {0, 2, 0, 2}), from_grey(4, 1, {0, 2, 0, 2}), 0.999,
       MatchPoint{2, 0}},
      {"NaN threshold", img, tmpl, std::nan(""), std::nullopt},
      {"short screen buffer", Img{img.w, img.h + 1, img.rgba}, tmpl, -2.0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(literal(c.screen, c.templ, c.threshold), c.want) << c.name;
    EXPECT_EQ(fast(c.screen, c.templ, c.threshold), c.want) << c.name;
    EXPECT_EQ(by_fft(c.screen, c.templ, c.threshold), c.want) << c.name << " (FFT)";
    EXPECT_EQ(by_bounds(c.screen, c.templ, c.threshold), c.want) << c.name << " (bounds)";
  }
}

TEST(FindTemplate, CentreUsesIntegerHalfOfTheTemplate) {
  for (std::uint32_t tw : {4u, 5u}) {
    std::vector<int> g(30 * 9, 0);
    std::mt19937 rng(tw);
    for (std::uint32_t j = 0; j < 3; ++j)
      for (std::uint32_t i = 0; i < tw; ++i) g[(3 + j) * 30 + 10 + i] = int(20 + rng() % 200);
    const Img s = from_grey(30, 9, g);
    const Img t = crop(s, 10, 3, tw, 3);
    EXPECT_EQ(fast(s, t, 0.99), (MatchPoint{12, 4})) << tw;
    EXPECT_EQ(literal(s, t, 0.99), (MatchPoint{12, 4})) << tw;
  }
}

TEST(FindTemplate, EqualScoresGoToTheTopmostThenLeftmost) {
  const Img t = noise(3, 3, 11);
  auto place = [&](std::vector<std::pair<int, int>> at) {
    Img s = from_grey(16, 12, std::vector<int>(16 * 12, 0));
    for (auto [x, y] : at)
      for (int j = 0; j < 3; ++j) std::copy_n(&t.rgba[j * 3 * 4], 12, &s.rgba[((y + j) * 16 + x) * 4]);
    return s;
  };
  const Img rows = place({{9, 7}, {2, 2}, {12, 2}});
  EXPECT_EQ(fast(rows, t, 0.5), (MatchPoint{3, 3}));
  EXPECT_EQ(literal(rows, t, 0.5), (MatchPoint{3, 3}));
  const Img cols = place({{10, 4}, {1, 4}});
  EXPECT_EQ(fast(cols, t, 0.5), (MatchPoint{2, 5}));
  EXPECT_EQ(literal(cols, t, 0.5), (MatchPoint{2, 5}));
}

// Images of several kinds, each searched with templates cut from it and from
// elsewhere, at several thresholds; the production matcher must return the
// literal search's point every time, on one thread or several, with either
// inner loop.
TEST(FindTemplate, SamePointAsTheLiteralSearch) {
  std::mt19937 rng(2024);
  int compared = 0, found = 0;
  const double thresholds[] = {-2.0, -1.0, 0.0, 0.5, 0.85, 0.999, 1.0};
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t w = 6 + rng() % 40, h = 4 + rng() % 30;
    std::vector<int> g(w * h);
    const int kind = round % 5;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        int v = 0;
        switch (kind) {
          case 0: v = int(rng() % 256); break;                              // noise
          case 1: v = (rng() % 2) * 255; break;                             // two levels: many ties
          case 2: v = int(((x / 3) * 37 + (y / 2) * 91) % 256); break;      // tiles: exact repeats
          case 3: v = 100 + (rng() % 23 == 0 ? int(rng() % 3) : 0); break;  // nearly flat
          default: v = int((x * 7 + y * 3) % 256) ^ int(rng() % 4); break;  // gradient with grain
        }
        g[y * w + x] = v;
      }
    const Img s = from_grey(w, h, g);
    const std::uint32_t tw = 1 + rng() % std::min<std::uint32_t>(w, 12);
    const std::uint32_t th = 1 + rng() % std::min<std::uint32_t>(h, 9);
    const Img t =
        rng() % 3 == 0 ? noise(tw, th, rng(), 4) : crop(s, rng() % (w - tw + 1), rng() % (h - th + 1), tw, th);
    const double threshold = thresholds[rng() % std::size(thresholds)];
    const auto want = literal(s, t, threshold);
    found += want.has_value();
    detail::MatchOptions opt;
    opt.threads = 1 + round % 4;
    for (const auto level : levels()) {
      const AtLevel at(level);
      const auto got = detail::find_template_on(opt, s.rgba, s.w, s.h, t.rgba, t.w, t.h, threshold);
      ASSERT_EQ(got, want) << detail::isa_name(level) << ", round " << round << " kind " << kind << " " << w << "x" << h
                           << " template " << tw << "x" << th << " threshold " << threshold;
      ASSERT_EQ(by_fft(s, t, threshold, opt.threads), want) << detail::isa_name(level) << ", FFT, round " << round;
      ASSERT_EQ(by_bounds(s, t, threshold, opt.threads), want)
          << detail::isa_name(level) << ", bounds, round " << round;
    }
    ++compared;
  }
  EXPECT_EQ(compared, 300);
  EXPECT_GT(found, 100);  // the table is not all misses
}

// Pixels read where they lie (B, G, R, X, rows padded) give the point the
// RGBA picture gives.
TEST(FindTemplate, SamePointFromPixelsInTheServersLayout) {
  std::mt19937 rng(8);
  for (int round = 0; round < 8; ++round) {
    const std::uint32_t w = 70 + rng() % 60, h = 40 + rng() % 30, pad = 4 * (rng() % 5);
    const Img s = round % 2 ? noise(w, h, rng()) : noise(w, h, rng(), 3);
    const std::uint32_t tw = 3 + rng() % 30, th = 2 + rng() % 20;
    const Img t = crop(s, rng() % (w - tw + 1), rng() % (h - th + 1), tw, th);
    std::vector<std::uint8_t> bgrx((w * 4 + pad) * h, 0x77);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const auto* p = &s.rgba[(y * w + x) * 4];
        auto* q = &bgrx[y * (w * 4 + pad) + x * 4];
        q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 0;
      }
    const RgbaImage templ{t.w, t.h, t.rgba};
    for (double threshold : {-0.5, 0.9}) {
      const auto want = literal(s, t, threshold);
      EXPECT_EQ(find_template(PixelView{bgrx.data(), w, h, w * 4 + pad, true}, templ, threshold), want) << round;
      EXPECT_EQ(find_template(PixelView{s.rgba.data(), w, h, w * 4, false}, templ, threshold), want) << round;
    }
  }
}

// Wide templates take the chunked inner loop and its int32 lanes; a larger
// picture spreads over bands and threads.
TEST(FindTemplate, SamePointOnLargerPictures) {
  std::mt19937 rng(5);
  for (int round = 0; round < 6; ++round) {
    const std::uint32_t w = 260 + rng() % 40, h = 90 + rng() % 20;
    std::vector<int> g(w * h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        g[y * w + x] = round % 2 ? int(rng() % 256) : int((x / 5 + y / 7) % 2 * 200 + rng() % 8);
    const Img s = from_grey(w, h, g);
    const std::uint32_t tw = 60 + rng() % 140, th = 5 + rng() % 40;
    const Img t = crop(s, rng() % (w - tw + 1), rng() % (h - th + 1), tw, th);
    for (double threshold : {0.3, 0.9}) {
      const auto want = literal(s, t, threshold);
      detail::MatchOptions opt;
      opt.threads = 5;
      EXPECT_EQ(detail::find_template_on(opt, s.rgba, s.w, s.h, t.rgba, t.w, t.h, threshold), want) << round;
      EXPECT_EQ(fast(s, t, threshold), want) << round;
      EXPECT_EQ(by_fft(s, t, threshold, 3), want) << round << " (FFT)";
      EXPECT_EQ(by_bounds(s, t, threshold, 3), want) << round << " (bounds)";
    }
  }
}

// Searches on several threads at once share the workers: each still sees the
// whole screen (the template lies in its last rows).
TEST(FindTemplate, SamePointForSearchesAtTheSameTime) {
  std::mt19937 rng(11);
  const std::uint32_t w = 300, h = 120;
  std::vector<int> g(w * h);
  for (int& v : g) v = int(rng() % 256);
  const Img s = from_grey(w, h, g);
  const Img t = crop(s, 170, 95, 40, 20);
  const auto want = literal(s, t, 0.9);
  ASSERT_TRUE(want);
  std::atomic<int> wrong{0};
  std::vector<std::thread> searches;
  for (int i = 0; i < 4; ++i) {
    searches.emplace_back([&] {
      detail::MatchOptions opt;
      opt.threads = 4;
      for (int round = 0; round < 40; ++round)
        if (detail::find_template_on(opt, s.rgba, s.w, s.h, t.rgba, t.w, t.h, 0.9) != want) ++wrong;
    });
  }
  for (auto& search : searches) search.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Templates whose rows of most energy lie in one or two bands of adjacent
// rows (text lines, a frame's edges): the first rows the search sums for a
// whole window row then slide down the screen as runs. Copies of the
// template sit near the screen's edges and in several bands of threads.
TEST(FindTemplate, SamePointWhenTheTemplatesEnergyLiesInBands) {
  std::mt19937 rng(31);
  const std::uint32_t tw = 40, th = 36;
  struct Band {
    std::uint32_t top, rows;
  };
  const std::vector<std::vector<Band>> layouts = {{{0, 8}}, {{14, 7}}, {{28, 8}}, {{3, 4}, {25, 5}}};
  for (const auto& bands : layouts) {
    std::vector<int> tg(tw * th, 120);
    for (const Band& b : bands)
      for (std::uint32_t y = b.top; y < b.top + b.rows; ++y)
        for (std::uint32_t x = 0; x < tw; ++x) tg[y * tw + x] = int(rng() % 2) * 200 + 20;
    for (auto& v : tg) v += int(rng() % 3);  // faint grain everywhere else
    const Img t = from_grey(tw, th, tg);
    const std::uint32_t w = 190, h = 150;
    std::vector<int> g(w * h);
    for (auto& v : g) v = 100 + int(rng() % 40);
    Img s = from_grey(w, h, g);
    for (const auto& [px, py] : {std::pair{0u, 0u}, std::pair{w - tw, h - th}, std::pair{75u, 57u}})
      for (std::uint32_t j = 0; j < th; ++j) std::copy_n(&t.rgba[j * tw * 4], tw * 4, &s.rgba[((py + j) * w + px) * 4]);
    // One copy a grey level off in one pixel: a near twin of the others.
    auto* px = &s.rgba[((57 + bands[0].top) * w + 75 + 9) * 4];
    std::copy_n(grey_palette()[std::min(255, int(to_grayscale({px, 4}, 1, 1)[0]) + 1)].data(), 4, px);
    for (double threshold : {0.2, 0.95, 0.99999}) {
      const auto want = literal(s, t, threshold);
      for (const auto level : levels())
        for (unsigned threads : {1u, 4u}) {
          const AtLevel at(level);
          detail::MatchOptions opt;
          opt.threads = threads;
          opt.method = detail::MatchOptions::Method::Direct;
          EXPECT_EQ(detail::find_template_on(opt, s.rgba, s.w, s.h, t.rgba, t.w, t.h, threshold), want)
              << detail::isa_name(level) << ", band at " << bands[0].top << ", threshold " << threshold << ", "
              << threads << " threads";
        }
    }
  }
}

// Screens built against the block bounds: many windows a hair either side
// of the threshold, the best one last in scan order, exact twins that tie,
// and a flat screen around them. Every way of searching must give the
// literal search's point.
TEST(FindTemplate, SamePointWhereTheBoundsAreLeastHelpful) {
  std::mt19937 rng(404);
  const std::uint32_t tw = 48, th = 48, w = 260, h = 170;
  const Img t = noise(tw, th, 41);
  std::vector<int> tg(tw * th);
  for (std::uint32_t i = 0; i < tw * th; ++i) tg[i] = to_grayscale({&t.rgba[i * 4], 4}, 1, 1)[0];
  // A copy of the template with `flips` pixels moved by `step` grey levels.
  auto copy_with = [&](int flips, int step) {
    std::vector<int> g = tg;
    for (int f = 0; f < flips; ++f) {
      int& v = g[rng() % g.size()];
      v = v + step <= 255 ? v + step : v - step;
    }
    return g;
  };
  auto paste = [&](std::vector<int>& screen, const std::vector<int>& g, std::uint32_t x, std::uint32_t y) {
    for (std::uint32_t j = 0; j < th; ++j)
      for (std::uint32_t i = 0; i < tw; ++i) screen[(y + j) * w + x + i] = g[j * tw + i];
  };
  struct Case {
    std::string name;
    std::vector<int> screen;
  };
  std::vector<Case> cases;
  {
    // Copies in a grid, each disturbed a little more than the next, so
    // their scores spread over a narrow band; the least disturbed last.
    std::vector<int> g(w * h);
    for (auto& v : g) v = int(rng() % 256);
    int flips = 160;
    for (std::uint32_t y = 0; y + th <= h; y += th + 13)
      for (std::uint32_t x = 0; x + tw <= w; x += tw + 5, flips -= 9) paste(g, copy_with(std::max(flips, 1), 60), x, y);
    cases.push_back({"near-threshold copies, best last", g});
  }
  {
    // Two exact copies and one a grey level off in one pixel, in an order
    // that the bounds' best-first visit sees bottom-up.
    std::vector<int> g(w * h);
    for (auto& v : g) v = 100 + int(rng() % 50);
    paste(g, tg, 200, 110);
    paste(g, tg, 3, 110);
    paste(g, copy_with(1, 1), 120, 0);
    paste(g, tg, 150, 60);
    cases.push_back({"exact twins", g});
  }
  {
    // A flat screen with the template once, bottom right, and a ghost of it
    // (halved contrast: the same score) further up.
    std::vector<int> g(w * h, 77);
    paste(g, tg, w - tw, h - th);
    std::vector<int> ghost = tg;
    for (auto& v : ghost) v = 64 + v / 2;
    paste(g, ghost, 90, 40);
    cases.push_back({"flat screen with a ghost", g});
  }
  for (const auto& c : cases) {
    const Img s = from_grey(w, h, c.screen);
    for (double threshold : {0.5, 0.9, 0.97, 0.999}) {
      const auto want = literal(s, t, threshold);
      for (const auto level : levels()) {
        const AtLevel at(level);
        const auto name = c.name + " (" + std::string(detail::isa_name(level)) + ")";
        EXPECT_EQ(by_bounds(s, t, threshold, 1), want) << name << " at " << threshold;
        EXPECT_EQ(by_bounds(s, t, threshold, 4), want) << name << " at " << threshold << " on 4 threads";
        EXPECT_EQ(fast(s, t, threshold), want) << name << " at " << threshold;
      }
    }
  }
}

// Templates so large and bright that a row of the bounds' blocks across
// the whole template sums squares past 32 bits: a coarse grid of two block
// rows (400 x 360) and the six rows of the fine grid (800 x 800).
TEST(FindTemplate, SamePointForLargeBrightTemplates) {
  for (const auto& [tw, th] : {std::pair{400u, 360u}, std::pair{800u, 800u}}) {
    const std::uint32_t w = tw + 6, h = th + 6;
    std::mt19937 rng(tw);
    std::vector<int> g(w * h);
    for (auto& v : g) v = 245 + int(rng() % 11);
    const Img s = from_grey(w, h, g);
    const Img t = crop(s, 4, 2, tw, th);
    for (double threshold : {0.5, 0.99}) {
      const auto want = literal(s, t, threshold);
      ASSERT_EQ(want, (MatchPoint{4 + tw / 2, 2 + th / 2}));
      for (const auto level : levels()) {
        const AtLevel at(level);
        EXPECT_EQ(by_bounds(s, t, threshold, 2), want)
            << tw << "x" << th << " at " << threshold << " (" << detail::isa_name(level) << ")";
      }
    }
  }
}

// The transform's sums against the exact ones, at sizes it must pad and
// sizes it takes as they are; the error stays inside the stated bound, and
// the bound is small enough to decide nearly every window.
TEST(FindTemplate, FrequencyDomainSumsStayWithinTheirBound) {
  const detail::Parallel one = [](const std::function<void(unsigned)>& fn) { fn(0); };
  const detail::Parallel three = [](const std::function<void(unsigned)>& fn) {
    std::thread a([&] { fn(1); }), b([&] { fn(2); });
    fn(0);
    a.join();
    b.join();
  };
  struct Size {
    std::uint32_t sw, sh, tw, th;
  };
  for (const Size z : {Size{97, 61, 23, 17}, Size{160, 90, 160, 90}, Size{131, 77, 1, 1}, Size{240, 120, 64, 33}}) {
    std::mt19937 rng(z.sw * 7 + z.tw);
    std::vector<std::uint8_t> g(z.sw * z.sh), t(z.tw * z.th);
    for (auto& v : g) v = std::uint8_t(rng());
    for (auto& v : t) v = std::uint8_t(rng());
    double mean = 0;
    for (auto v : t) mean += v;
    mean /= double(t.size());
    const std::uint32_t nx = z.sw - z.tw + 1, ny = z.sh - z.th + 1;
    // Every level gives the portable build's sums to the bit.
    std::vector<float> portable;
    for (const auto level : levels())
      for (const auto* parallel : {&one, &three}) {
        const AtLevel at(level);
        std::vector<float> out(nx * ny);
        double bound = -1;
        ASSERT_TRUE(
            detail::fft_correlate(g.data(), z.sw, z.sh, t.data(), z.tw, z.th, mean, *parallel, out.data(), &bound));
        if (!portable.empty()) {
          EXPECT_EQ(std::memcmp(out.data(), portable.data(), out.size() * sizeof(float)), 0)
              << detail::isa_name(level) << ", " << z.sw << "x" << z.sh << " / " << z.tw << "x" << z.th;
          continue;
        }
        portable = out;
        EXPECT_GT(bound, 0.0);
        EXPECT_LT(bound, 1.0);
        for (std::uint32_t y = 0; y < ny; y += 3)
          for (std::uint32_t x = 0; x < nx; x += 2) {
            double exact = 0;
            for (std::uint32_t j = 0; j < z.th; ++j)
              for (std::uint32_t i = 0; i < z.tw; ++i)
                exact += double(g[(y + j) * z.sw + x + i]) * (double(t[j * z.tw + i]) - mean);
            const double got = out[y * nx + x];
            ASSERT_LE(std::fabs(got - exact), bound + std::fabs(got) * std::ldexp(1.0, -23))
                << z.sw << "x" << z.sh << " / " << z.tw << "x" << z.th << " at " << x << "," << y;
          }
      }
  }
}

// The frequency-domain path where its rounding is most exposed: flat and
// nearly flat screens, templates as large as the screen, screen sizes the
// transform must pad, and copies of the template that differ by one grey
// level, so the best and the runner-up are a hair apart.
TEST(FindTemplate, FrequencyDomainPathAgreesWhereRoundingMatters) {
  std::mt19937 rng(77);
  struct Case {
    std::string name;
    Img screen, templ;
  };
  std::vector<Case> cases;
  const Img text = noise(97, 61, 3, 2);  // two levels: strokes on paper
  cases.push_back({"template equal to its window", text, text});
  cases.push_back({"template one pixel smaller", text, crop(text, 1, 0, 96, 61)});
  cases.push_back({"flat screen", from_grey(131, 77, std::vector<int>(131 * 77, 200)), crop(text, 5, 5, 40, 30)});
  std::vector<int> near_flat(131 * 77, 90);
  for (int i = 0; i < 40; ++i) near_flat[rng() % near_flat.size()] = 91;
  cases.push_back(
      {"nearly flat screen", from_grey(131, 77, near_flat), from_grey(3, 3, {90, 91, 90, 90, 90, 90, 91, 90, 90})});
  // Two copies of a template, the second one level brighter in one pixel.
  const Img t = noise(45, 35, 9);
  Img twins = noise(211, 107, 10);
  for (int copy = 0; copy < 2; ++copy)
    for (std::uint32_t j = 0; j < t.h; ++j)
      std::copy_n(&t.rgba[j * t.w * 4], t.w * 4, &twins.rgba[((20 + j) * twins.w + 30 + copy * 100) * 4]);
  auto* px = &twins.rgba[((20 + 17) * twins.w + 130 + 22) * 4];
  const int bumped = std::min(255, int(to_grayscale({px, 4}, 1, 1)[0]) + 1);
  std::copy_n(grey_palette()[bumped].data(), 4, px);
  cases.push_back({"near twins", twins, t});
  cases.push_back({"exact twins", twins, crop(twins, 30, 20, 45, 35)});
  cases.push_back({"odd sizes", noise(257, 131, 12), crop(noise(257, 131, 12), 100, 50, 61, 47)});
  for (const auto& c : cases) {
    for (double threshold : {-1.0, 0.5, 0.9, 0.999999, 1.0}) {
      const auto want = literal(c.screen, c.templ, threshold);
      for (const auto level : levels()) {
        const AtLevel at(level);
        const auto name = c.name + " (" + std::string(detail::isa_name(level)) + ")";
        EXPECT_EQ(by_fft(c.screen, c.templ, threshold, 1), want) << name << " at " << threshold;
        EXPECT_EQ(by_fft(c.screen, c.templ, threshold, 4), want) << name << " at " << threshold << " on 4 threads";
        EXPECT_EQ(by_bounds(c.screen, c.templ, threshold, 4), want) << name << " at " << threshold << " (bounds)";
      }
    }
  }
}

// Large templates on screens large enough that the search weighs its bounds
// against the transform: text, where rows spread over the screen leave the
// bounds too many windows and the transform does it, and a picture, where the
// bounds settle it.
TEST(FindTemplate, SamePointWhereLargeTemplatesChooseTheirWay) {
  const std::uint32_t w = 480, h = 320, side = 110;
  std::mt19937 rng(55);
  std::vector<int> text(w * h), other(w * h), picture(w * h);
  for (auto* g : {&text, &other})
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) (*g)[y * w + x] = y % 13 < 9 && rng() % 3 == 0 ? 0 : 255;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      picture[y * w + x] = int(128 + 90 * std::sin(x * 0.037 + y * 0.011) + 30 * std::sin(y * 0.061 - x * 0.023));
  // A copy of the template with a little noise above the template itself:
  // the guess at a smaller size may take either, the search the template.
  std::vector<int> twice = picture;
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x)
      twice[(10 + y) * w + 300 + x] = std::clamp(picture[(150 + y) * w + 40 + x] + int(rng() % 13) - 6, 0, 255);
  const Img text_screen = from_grey(w, h, text), picture_screen = from_grey(w, h, picture);
  const Img other_text = from_grey(w, h, other), twice_screen = from_grey(w, h, twice);
  struct Case {
    const char* name;
    const Img& screen;
    Img templ;
  };
  const Case cases[] = {
      {"text, absent", text_screen, crop(other_text, 100, 60, side, side)},
      {"picture, present", picture_screen, crop(picture_screen, 40, 150, side, side)},
      {"picture, present beside a noisy copy", twice_screen, crop(twice_screen, 40, 150, side, side)}};
  for (const auto& c : cases) {
    const auto want = literal(c.screen, c.templ, 0.85);
    for (const auto level : levels()) {
      const AtLevel at(level);
      for (unsigned threads : {1u, 3u}) {
        detail::MatchOptions opt;
        opt.threads = threads;
        EXPECT_EQ(detail::find_template_on(opt, c.screen.rgba, w, h, c.templ.rgba, side, side, 0.85), want)
            << c.name << " (" << detail::isa_name(level) << ") on " << threads << " threads";
      }
    }
  }
}

#ifndef _WIN32
// A search sized by the machine's count on a process given two of its
// cores runs its threads in turns on them.
TEST(FindTemplate, ThreadsFollowTheCoresTheProcessMayUse) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  std::vector<int> mine;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &before)) mine.push_back(c);
  // On a thread of its own: the mask is the thread's, and this one ends with it.
  std::thread([&] {
    for (std::size_t want : {std::size_t{1}, std::size_t{2}}) {
      if (mine.size() < want) continue;
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < want; ++i) CPU_SET(mine[i], &set);
      ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
      EXPECT_EQ(os::usable_cores(), want);
      EXPECT_EQ(detail::default_threads(1920, 1080, 50, 50), want);
      EXPECT_EQ(detail::default_threads(64, 64, 4, 4), 1u);  // too small a search for threads at all
    }
  }).join();
  EXPECT_EQ(os::usable_cores(), mine.size());
}
#else
// The same with the process's affinity mask narrowed to one processor.
TEST(FindTemplate, ThreadsFollowTheCoresTheProcessMayUse) {
  DWORD_PTR before = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &before, &system));
  ASSERT_NE(before, 0u);
  EXPECT_EQ(os::usable_cores(), unsigned(std::popcount(static_cast<unsigned long long>(before))));
  EXPECT_EQ(detail::default_threads(1920, 1080, 50, 50), os::usable_cores());
  const DWORD_PTR lowest = before & (~before + 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
  EXPECT_EQ(os::usable_cores(), 1u);
  EXPECT_EQ(detail::default_threads(1920, 1080, 50, 50), 1u);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), before));
}
#endif

}  // namespace
}  // namespace velistra::engine
