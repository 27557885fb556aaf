// Each processor level's kernels against the portable ones, on the same
// inputs: the sums, grey values and classifications to the bit, the block
// bounds within their rounding. The searches themselves are compared with
// the literal search at every level in template_match_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/match/template_match.h"

namespace velistra::engine::detail {
namespace {

std::vector<const Kernels*> vector_levels() {
  std::vector<const Kernels*> out;
  for (auto level : {Isa::Avx2, Isa::AvxVnni, Isa::Avx512})
    if (isa_supported(level)) out.push_back(&kernels_for(level));
  return out;
}

const Kernels& portable() { return kernels_for(Isa::Portable); }

std::vector<std::uint8_t> bytes(std::size_t n, std::mt19937& rng) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = std::uint8_t(rng());
  // Runs of the extremes, where a saturating or sign-confused sum shows.
  for (std::size_t i = 0; i + 8 < n; i += 37) std::fill_n(v.begin() + long(i), 8, std::uint8_t(i % 2 ? 255 : 0));
  return v;
}

TEST(MatchKernels, LevelsAreRefusedWhereTheProcessorLacksThem) {
  std::string here;
  for (auto level : {Isa::Portable, Isa::Avx2, Isa::AvxVnni, Isa::Avx512}) {
    if (isa_supported(level)) {
      EXPECT_EQ(kernels_for(level).isa, level);
      here += " " + std::string(isa_name(level));
    } else {
      EXPECT_THROW(kernels_for(level), std::runtime_error) << isa_name(level);
    }
  }
  EXPECT_TRUE(isa_supported(Isa::Portable));
  std::printf("levels this processor runs, each compared below:%s\n", here.c_str());
}

TEST(MatchKernels, GreyAndRowSumsAgreeAtEveryLength) {
  std::mt19937 rng(5);
  const auto px = bytes(4 * 2000, rng);
  for (const Kernels* k : vector_levels())
    for (std::uint32_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 100u, 1920u, 1999u}) {
      std::vector<std::uint8_t> want(n + 1, 7), got(n + 1, 7);
      portable().grey_rgba(px.data(), n, want.data());
      k->grey_rgba(px.data(), n, got.data());
      EXPECT_EQ(got, want) << isa_name(k->isa) << " RGBA, " << n;
      portable().grey_bgrx(px.data(), n, want.data());
      k->grey_bgrx(px.data(), n, got.data());
      EXPECT_EQ(got, want) << isa_name(k->isa) << " BGRX, " << n;
      std::vector<std::uint32_t> ps(n + 2, 9), pq(n + 2, 9), ps2(n + 2, 9), pq2(n + 2, 9);
      portable().prefix_row(px.data(), n, ps.data(), pq.data());
      k->prefix_row(px.data(), n, ps2.data(), pq2.data());
      EXPECT_EQ(ps2, ps) << isa_name(k->isa) << " sums, " << n;
      EXPECT_EQ(pq2, pq) << isa_name(k->isa) << " squares, " << n;
    }
}

// The running window sums (one row out and one in, and a few rows summed
// afresh) against the sums taken window by window, at every level the
// portable one included: prefix rows of random and of white bytes, one
// row out heavier than the one in, so that the sums dip as they slide.
std::optional<std::string> window_sums_disagreement(const Kernels& k) {
  std::mt19937 rng(17);
  const std::uint32_t sw = 1100, rows = 9;
  std::vector<std::uint32_t> ps(std::size_t{rows} * (sw + 1)), pq(ps.size());
  for (std::uint32_t r = 0; r < rows; ++r) {
    const auto px = r == 0 ? std::vector<std::uint8_t>(sw, 255) : bytes(sw, rng);
    k.prefix_row(px.data(), sw, ps.data() + r * (sw + 1), pq.data() + r * (sw + 1));
  }
  const auto row_s = [&](std::uint32_t r) { return ps.data() + r * (sw + 1); };
  const auto row_q = [&](std::uint32_t r) { return pq.data() + r * (sw + 1); };
  const auto window = [&](const std::uint32_t* p, std::uint32_t x, std::uint32_t tw) {
    std::uint64_t v = 0;
    for (std::uint32_t i = x; i < x + tw; ++i) v += p[i + 1] - p[i];
    return v;
  };
  for (const std::uint32_t tw : {1u, 3u, 16u, 50u, 257u})
    for (const std::uint32_t nx : {1u, 7u, 8u, 9u, 31u, 513u, 1025u, sw - 257}) {
      if (nx > sw - tw) continue;  // the windows and the one past them inside the rows
      const std::string where =
          std::string(isa_name(k.isa)) + ", width " + std::to_string(tw) + ", windows " + std::to_string(nx);
      std::vector<std::uint64_t> a(nx + 1, 1000000), b(nx + 1, 5000000000);
      k.slide_row_sums(nx, tw, row_s(0), row_q(0), row_s(1), row_q(1), a.data(), b.data());
      for (std::uint32_t x = 0; x <= nx; ++x) {
        const bool inside = x < nx;
        if (a[x] != 1000000 + (inside ? window(row_s(1), x, tw) - window(row_s(0), x, tw) : 0) ||
            b[x] != 5000000000 + (inside ? window(row_q(1), x, tw) - window(row_q(0), x, tw) : 0))
          return "slide, " + where + " at " + std::to_string(x);
      }
      for (std::uint32_t count : {1u, 2u, 5u, 9u}) {
        std::vector<const std::uint32_t*> s_rows, q_rows;
        for (std::uint32_t r = 0; r < count; ++r)
          s_rows.push_back(row_s((r * 4) % rows)), q_rows.push_back(row_q((r * 4) % rows));
        std::fill(a.begin(), a.end(), 7);
        std::fill(b.begin(), b.end(), 7);
        k.rows_sums(nx, tw, s_rows.data(), q_rows.data(), count, a.data(), b.data());
        for (std::uint32_t x = 0; x <= nx; ++x) {
          std::uint64_t want_s = 0, want_q = 0;
          for (std::uint32_t r = 0; r < count; ++r)
            want_s += window(s_rows[r], x, tw), want_q += window(q_rows[r], x, tw);
          if (x == nx) want_s = want_q = 7;
          if (a[x] != want_s || b[x] != want_q)
            return "rows, " + where + ", rows " + std::to_string(count) + " at " + std::to_string(x);
        }
      }
    }
  return std::nullopt;
}

// Random bytes, and the extremes where a sum that saturates or mistakes a
// sign shows: a white screen against templates of the largest magnitudes.
// The first of `k`'s sums that differs from the portable one, if any.
std::optional<std::string> sums_disagreement(const Kernels& k) {
  std::mt19937 rng(11);
  const std::size_t stride = 300, height = 40;
  const std::vector<std::uint8_t> screens[] = {bytes(stride * height + 256, rng),
                                               std::vector<std::uint8_t>(stride * height + 256, 255)};
  for (const std::uint32_t width : {1u, 2u, 3u, 4u, 5u, 15u, 16u, 17u, 31u, 33u, 63u, 64u, 65u, 100u, 130u, 200u})
    for (const int kind : {0, -128, 127}) {
      const std::size_t tstride = (width + 63) / 64 * 64;
      std::vector<std::int8_t> tmpl(tstride * height, 0);
      for (std::size_t j = 0; j < height; ++j)
        for (std::uint32_t i = 0; i < width; ++i)
          tmpl[j * tstride + i] = std::int8_t(kind != 0 ? kind : (rng() % 2 ? -128 : int(rng())));
      const auto pairs = template_pairs(tmpl.data(), tstride, height);
      std::vector<std::uint32_t> rows(height);
      for (std::uint32_t j = 0; j < height; ++j) rows[j] = (j * 7) % height;  // out of order, as the search takes them
      for (const auto& screen : screens)
        for (const std::uint32_t nrows : {1u, 2u, 3u, 5u, 40u}) {
          const std::string where = std::string(isa_name(k.isa)) + ", width " + std::to_string(width) + ", template " +
                                    std::to_string(kind) + ", rows " + std::to_string(nrows);
          const std::uint32_t count = std::uint32_t(stride - width - 68);  // the room the kernels may read past
          for (const std::uint32_t c : {1u, 31u, 32u, 33u, 64u, 65u, count}) {
            std::vector<std::int32_t> want(c + 64), got(c + 64);
            portable().batch(screen.data(), stride, tmpl.data(), tstride, pairs.data(), width, rows.data(), nrows, c,
                             want.data());
            k.batch(screen.data(), stride, tmpl.data(), tstride, pairs.data(), width, rows.data(), nrows, c,
                    got.data());
            want.resize(c);
            got.resize(c);
            if (got != want) return "batch, " + where + ", count " + std::to_string(c);
          }
          for (const std::uint32_t x : {0u, 1u, 77u}) {
            const auto* w = screen.data() + x;
            if (k.dot(w, stride, tmpl.data(), tstride, width, rows.data(), nrows) !=
                portable().dot(w, stride, tmpl.data(), tstride, width, rows.data(), nrows))
              return "dot, " + where + " at " + std::to_string(x);
          }
        }
    }
  return std::nullopt;
}

TEST(MatchKernels, WindowTimesTemplateSumsAgree) {
  for (const Kernels* k : vector_levels()) EXPECT_EQ(sums_disagreement(*k), std::nullopt);
}

// Faults a vector kernel could have, each planted in a copy of the newest
// level's table, where the comparison above must find them.
const Kernels* g_planted = nullptr;  // the level whose kernels the faults wrap

void batch_swapping_neighbours(const std::uint8_t* origin, std::size_t stride, const std::int8_t* tmpl,
                               std::size_t tmpl_stride, const std::int32_t* pairs, std::uint32_t width,
                               const std::uint32_t* rows, std::uint32_t nrows, std::uint32_t count, std::int32_t* out) {
  g_planted->batch(origin, stride, tmpl, tmpl_stride, pairs, width, rows, nrows, count, out);
  for (std::uint32_t x = 0; x + 6 < count; x += 32) std::swap(out[x + 5], out[x + 6]);  // a transpose mixed up
}
void batch_without_last_quad(const std::uint8_t* origin, std::size_t stride, const std::int8_t* tmpl,
                             std::size_t tmpl_stride, const std::int32_t* pairs, std::uint32_t width,
                             const std::uint32_t* rows, std::uint32_t nrows, std::uint32_t count, std::int32_t* out) {
  // A width that is no multiple of four loses its last bytes.
  g_planted->batch(origin, stride, tmpl, tmpl_stride, pairs, width / 4 * 4, rows, nrows, count, out);
}
void batch_saturating_pairs(const std::uint8_t* origin, std::size_t stride, const std::int8_t* tmpl,
                            std::size_t tmpl_stride, const std::int32_t*, std::uint32_t width,
                            const std::uint32_t* rows, std::uint32_t nrows, std::uint32_t count, std::int32_t* out) {
  // The byte multiply-add that saturates each pair at 16 bits.
  for (std::uint32_t x = 0; x < count; ++x) {
    std::int32_t acc = 0;
    for (std::uint32_t r = 0; r < nrows; ++r)
      for (std::uint32_t i = 0; i < width; i += 2) {
        const std::uint8_t* w = origin + rows[r] * stride + x + i;
        const std::int8_t* t = tmpl + rows[r] * tmpl_stride + i;
        acc += std::clamp(int(w[0]) * t[0] + int(w[1]) * t[1], -32768, 32767);
      }
    out[x] = acc;
  }
}
void batch_pairs_swapped(const std::uint8_t* origin, std::size_t stride, const std::int8_t* tmpl,
                         std::size_t tmpl_stride, const std::int32_t* pairs, std::uint32_t width,
                         const std::uint32_t* rows, std::uint32_t nrows, std::uint32_t count, std::int32_t* out) {
  // The prepared words with their two halves the wrong way round.
  std::uint32_t last = 0;
  for (std::uint32_t r = 0; r < nrows; ++r) last = std::max(last, rows[r]);
  std::vector<std::int32_t> swapped(pairs, pairs + (last + 1) * tmpl_stride / 2);
  for (auto& v : swapped) v = std::int32_t(std::uint32_t(v) >> 16 | std::uint32_t(v) << 16);
  g_planted->batch(origin, stride, tmpl, tmpl_stride, swapped.data(), width, rows, nrows, count, out);
}
std::int64_t dot_dropping_odd_row(const std::uint8_t* window, std::size_t window_stride, const std::int8_t* tmpl,
                                  std::size_t tmpl_stride, std::uint32_t width, const std::uint32_t* rows,
                                  std::uint32_t count) {
  // An unrolled loop without its remainder.
  return g_planted->dot(window, window_stride, tmpl, tmpl_stride, width, rows, count / 2 * 2);
}
std::int64_t dot_first_register_only(const std::uint8_t* window, std::size_t window_stride, const std::int8_t* tmpl,
                                     std::size_t tmpl_stride, std::uint32_t width, const std::uint32_t* rows,
                                     std::uint32_t count) {
  return g_planted->dot(window, window_stride, tmpl, tmpl_stride, std::min(width, 32u), rows, count);
}

void slide_without_last_window(std::uint32_t nx, std::uint32_t tw, const std::uint32_t* out_s,
                               const std::uint32_t* out_q, const std::uint32_t* in_s, const std::uint32_t* in_q,
                               std::uint64_t* a, std::uint64_t* b) {
  g_planted->slide_row_sums(nx - 1, tw, out_s, out_q, in_s, in_q, a, b);
}
void slide_in_32_bits(std::uint32_t nx, std::uint32_t tw, const std::uint32_t* out_s, const std::uint32_t* out_q,
                      const std::uint32_t* in_s, const std::uint32_t* in_q, std::uint64_t* a, std::uint64_t* b) {
  // Sums kept in 32-bit lanes lose what lies above them.
  g_planted->slide_row_sums(nx, tw, out_s, out_q, in_s, in_q, a, b);
  for (std::uint32_t x = 0; x < nx; ++x) b[x] = std::uint32_t(b[x]);
}
void rows_without_last_row(std::uint32_t nx, std::uint32_t tw, const std::uint32_t* const* s_rows,
                           const std::uint32_t* const* q_rows, std::uint32_t count, std::uint64_t* a,
                           std::uint64_t* b) {
  // An unrolled loop without its remainder.
  g_planted->rows_sums(nx, tw, s_rows, q_rows, count > 1 ? count / 2 * 2 : count, a, b);
}
void rows_block_tail_lost(std::uint32_t nx, std::uint32_t tw, const std::uint32_t* const* s_rows,
                          const std::uint32_t* const* q_rows, std::uint32_t count, std::uint64_t* a, std::uint64_t* b) {
  // Blocks of windows that end early: the last of them never written.
  g_planted->rows_sums(nx > 512 ? 512 : nx, tw, s_rows, q_rows, count, a, b);
}

TEST(MatchKernels, RunningWindowSumsAgree) {
  for (auto level : {Isa::Portable, Isa::Avx2, Isa::AvxVnni, Isa::Avx512}) {
    if (!isa_supported(level)) continue;
    EXPECT_EQ(window_sums_disagreement(kernels_for(level)), std::nullopt) << isa_name(level);
  }
}

TEST(MatchKernels, ComparisonFindsFaultsPlantedInTheRunningSums) {
  for (auto level : {Isa::Portable, Isa::Avx2, Isa::AvxVnni, Isa::Avx512}) {
    if (!isa_supported(level)) continue;
    g_planted = &kernels_for(level);
    for (const SlideRowSumsKernel fault : {&slide_without_last_window, &slide_in_32_bits}) {
      Kernels faulty = *g_planted;
      faulty.slide_row_sums = fault;
      EXPECT_NE(window_sums_disagreement(faulty), std::nullopt);
    }
    for (const RowsSumsKernel fault : {&rows_without_last_row, &rows_block_tail_lost}) {
      Kernels faulty = *g_planted;
      faulty.rows_sums = fault;
      EXPECT_NE(window_sums_disagreement(faulty), std::nullopt);
    }
  }
}

TEST(MatchKernels, ComparisonFindsFaultsPlantedInTheSums) {
  struct Fault {
    const char* name;
    BatchKernel batch;
    DotKernel dot;
  };
  const Fault faults[] = {{"neighbours swapped", &batch_swapping_neighbours, nullptr},
                          {"last quad lost", &batch_without_last_quad, nullptr},
                          {"pairs saturated", &batch_saturating_pairs, nullptr},
                          {"prepared pairs swapped", &batch_pairs_swapped, nullptr},
                          {"odd row dropped", nullptr, &dot_dropping_odd_row},
                          {"first register only", nullptr, &dot_first_register_only}};
  for (const auto level : {Isa::AvxVnni, Isa::Avx2}) {
    if (!isa_supported(level)) continue;
    g_planted = &kernels_for(level);
    for (const auto& f : faults) {
      // The swapped words change only the level that reads them.
      if (f.batch == &batch_pairs_swapped && level != Isa::Avx2) continue;
      Kernels faulty = *g_planted;
      if (f.batch) faulty.batch = f.batch;
      if (f.dot) faulty.dot = f.dot;
      EXPECT_NE(sums_disagreement(faulty), std::nullopt) << isa_name(level) << ": " << f.name;
    }
  }
}

// Windows made to fall on every side of the flat test and of the bound:
// flat (one grey), a variance of exactly one (the flat test's edge), and
// textured ones against targets from far below to far above their scores.
struct RowInputs {
  std::uint32_t nx = 0;
  std::vector<std::uint64_t> vs, vq, us, uq, sc, qc;
  std::vector<std::uint32_t> ms, mq;  // the middle row's sums: lo at [x], hi at [x + width]
  std::vector<std::int32_t> part;
  std::vector<float> c;
};

RowInputs row_inputs(std::uint32_t nx, std::uint32_t width, std::uint64_t n, std::uint64_t k, std::uint64_t darkest,
                     std::mt19937& rng) {
  RowInputs r;
  r.nx = nx;
  for (auto* v : {&r.vs, &r.vq, &r.us, &r.uq, &r.sc, &r.qc}) v->resize(nx);
  r.part.resize(nx);
  r.c.resize(nx);
  // The middle row: grey 100 throughout, so each window's part of it is
  // the same.
  for (std::uint32_t x = 0; x < nx + width; ++x) r.ms.push_back(100 * x), r.mq.push_back(100 * 100 * x);
  const std::uint64_t mid_s = 100 * width, mid_q = 100 * 100 * width;
  for (std::uint32_t x = 0; x < nx; ++x) {
    if (rng() % 2 == 0) {  // one grey (a variance of zero), or one more in the squares (exactly one)
      const std::uint64_t grey = rng() % 256, one = x % 2;
      r.vs[x] = n * grey;
      r.vq[x] = n * grey * grey + one;
      r.us[x] = k * grey - mid_s;  // wraps like the kernels' own sums
      r.uq[x] = k * grey * grey + one - mid_q;
    } else {
      std::uint64_t s = 0, q = 0;
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t v = darkest + rng() % (256 - darkest);
        s += v;
        q += v * v;
        if (i + 2 == k) r.us[x] = s, r.uq[x] = q;
      }
      r.vs[x] = s;
      r.vq[x] = q;
    }
    r.sc[x] = r.vs[x] / 3;
    r.qc[x] = r.vq[x] / 3;
    r.part[x] = std::int32_t(rng() % 200000) - 100000;
    r.c[x] = float(std::int32_t(rng() % 2000000) - 1000000);
  }
  return r;
}

// The first of `level`'s classifications that differs from the portable
// one, if any; `kinds` counts the portable statuses.
std::optional<std::string> classify_disagreement(const Kernels& level, int* kinds = nullptr) {
  std::mt19937 rng(23);
  const std::uint32_t width = 5, nx = 203;
  // Small templates, and a few rounds of a large bright one whose sums of
  // squares pass 32 bits, with nothing summed yet and the bound set so that
  // the decision hangs on the windows' energies.
  for (int round = 0; round < 44; ++round) {
    const bool large = round >= 40;
    const std::uint64_t n = large ? 90000 : 25, k = n / 2 + 1;
    RowInputs r = row_inputs(nx, width, n, k, large ? 200 : 0, rng);
    const double target = large ? 0.3 * (round - 41.5) : -1.0 + 0.05 * round, n_d = double(n);
    const double et = large ? 1.0 : 1e7 * (1 + round % 3), bound = 1e3 * (round % 5);
    const std::int64_t nr = large ? std::int64_t(n) : round % 4 == 0 ? 0 : 10;  // with every row summed too
    const double st = large ? 0.0 : 3000.0, srt = large ? 0.0 : 1000.0, ert = large ? 1.0 : 1e6;
    if (large)
      for (std::uint32_t x = 0; x < nx; ++x) r.sc[x] = r.qc[x] = 0, r.part[x] = std::int32_t(rng() % 101) - 50;
    std::vector<std::uint8_t> want(nx), got(nx);
    portable().classify(nx, r.vs.data(), r.vq.data(), r.us.data(), r.uq.data(), r.ms.data(), r.ms.data() + width,
                        r.mq.data(), r.mq.data() + width, r.sc.data(), r.qc.data(), r.part.data(), n_d, double(k),
                        std::int64_t(n), nr, st, et, srt, ert, target, want.data());
    if (kinds)
      for (auto s : want) ++kinds[s];
    std::vector<std::uint8_t> want_fft(nx), got_fft(nx);
    portable().classify_fft(nx, r.vs.data(), r.vq.data(), r.us.data(), r.uq.data(), r.ms.data(), r.ms.data() + width,
                            r.mq.data(), r.mq.data() + width, r.c.data(), double(k), std::int64_t(n), et, bound, target,
                            want_fft.data());
    if (kinds)
      for (auto s : want_fft) ++kinds[4 + s];
    level.classify(nx, r.vs.data(), r.vq.data(), r.us.data(), r.uq.data(), r.ms.data(), r.ms.data() + width,
                   r.mq.data(), r.mq.data() + width, r.sc.data(), r.qc.data(), r.part.data(), n_d, double(k),
                   std::int64_t(n), nr, st, et, srt, ert, target, got.data());
    if (got != want) return std::string(isa_name(level.isa)) + ", round " + std::to_string(round);
    level.classify_fft(nx, r.vs.data(), r.vq.data(), r.us.data(), r.uq.data(), r.ms.data(), r.ms.data() + width,
                       r.mq.data(), r.mq.data() + width, r.c.data(), double(k), std::int64_t(n), et, bound, target,
                       got_fft.data());
    if (got_fft != want_fft) return std::string(isa_name(level.isa)) + " (FFT sums), round " + std::to_string(round);
  }
  return std::nullopt;
}

TEST(MatchKernels, ClassificationsAgree) {
  int kinds[8] = {};
  EXPECT_EQ(classify_disagreement(portable(), kinds), std::nullopt);
  for (int s = 0; s < 8; ++s)
    EXPECT_GT(kinds[s], 50) << "status " << s % 4 << (s < 4 ? "" : " (FFT)") << " is hardly exercised";
  for (const Kernels* level : vector_levels()) EXPECT_EQ(classify_disagreement(*level), std::nullopt);
}

// Faults the FFT's vector classification could have, planted as above.
void fft_without_error_bound(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq,
                             const std::uint64_t* us, const std::uint64_t* uq, const std::uint32_t* ms_lo,
                             const std::uint32_t* ms_hi, const std::uint32_t* mq_lo, const std::uint32_t* mq_hi,
                             const float* c, double k, std::int64_t n_int, double et, double, double target,
                             std::uint8_t* status) {
  g_planted->classify_fft(nx, vs, vq, us, uq, ms_lo, ms_hi, mq_lo, mq_hi, c, k, n_int, et, 0.0, target, status);
}
void fft_without_last_window(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq,
                             const std::uint64_t* us, const std::uint64_t* uq, const std::uint32_t* ms_lo,
                             const std::uint32_t* ms_hi, const std::uint32_t* mq_lo, const std::uint32_t* mq_hi,
                             const float* c, double k, std::int64_t n_int, double et, double bound, double target,
                             std::uint8_t* status) {
  // A loop of whole vectors that leaves the rest of the row as it was.
  g_planted->classify_fft(nx - 1, vs, vq, us, uq, ms_lo, ms_hi, mq_lo, mq_hi, c, k, n_int, et, bound, target, status);
  status[nx - 1] = kAlive;
}
void fft_edge_over_pruned(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq, const std::uint64_t* us,
                          const std::uint64_t* uq, const std::uint32_t* ms_lo, const std::uint32_t* ms_hi,
                          const std::uint32_t* mq_lo, const std::uint32_t* mq_hi, const float* c, double k,
                          std::int64_t n_int, double et, double bound, double target, std::uint8_t* status) {
  // The selects in the wrong order: a window near the flat test's edge
  // stays in play though its sums rule it out.
  std::vector<std::uint8_t> unpruned(nx);
  g_planted->classify_fft(nx, vs, vq, us, uq, ms_lo, ms_hi, mq_lo, mq_hi, c, k, n_int, et, bound,
                          -std::numeric_limits<double>::infinity(), unpruned.data());
  g_planted->classify_fft(nx, vs, vq, us, uq, ms_lo, ms_hi, mq_lo, mq_hi, c, k, n_int, et, bound, target, status);
  for (std::uint32_t x = 0; x < nx; ++x)
    if (status[x] == kPruned && unpruned[x] == kNearEdge) status[x] = kNearEdge;
}

TEST(MatchKernels, ComparisonFindsFaultsPlantedInTheClassifications) {
  for (const auto level : {Isa::Avx512, Isa::Avx2, Isa::Portable}) {
    if (!isa_supported(level)) continue;
    g_planted = &kernels_for(level);
    for (const ClassifyFftRow fault : {&fft_without_error_bound, &fft_without_last_window, &fft_edge_over_pruned}) {
      Kernels faulty = *g_planted;
      faulty.classify_fft = fault;
      EXPECT_NE(classify_disagreement(faulty), std::nullopt);
    }
    break;  // the newest vector form this processor runs
  }
}

// The windows set aside as flat before any sum: each level marks what the
// portable loop marks, and every window marked is one the classifications
// call flat whatever its sums (the windows of exactly the flat test's edge
// are never marked). `marked` counts the portable marks.
std::optional<std::string> flat_disagreement(const Kernels& level, int* marked = nullptr) {
  std::mt19937 rng(29);
  const std::uint32_t width = 5, nx = 203;
  for (int round = 0; round < 8; ++round) {
    const bool large = round >= 6;  // sums of squares past 32 bits
    const std::uint64_t n = large ? 90000 : 25, k = n / 2 + 1;
    const RowInputs r = row_inputs(nx, width, n, k, large ? 200 : 0, rng);
    const auto mark = [&](const Kernels& at) {
      std::vector<std::uint8_t> out(nx + 1, 7);  // one past the row, which stays as it was
      at.flat_row(nx, r.vs.data(), r.us.data(), r.uq.data(), r.ms.data(), r.ms.data() + width, r.mq.data(),
                  r.mq.data() + width, double(n), double(k), out.data());
      return out;
    };
    const auto want = mark(portable()), got = mark(level);
    if (got != want) return std::string(isa_name(level.isa)) + ", round " + std::to_string(round);
    std::vector<std::uint8_t> status(nx);
    for (const double target : {-1e300, 1e300})  // nothing, or everything out of reach
      portable().classify(nx, r.vs.data(), r.vq.data(), r.us.data(), r.uq.data(), r.ms.data(), r.ms.data() + width,
                          r.mq.data(), r.mq.data() + width, r.sc.data(), r.qc.data(), r.part.data(), double(n),
                          double(k), std::int64_t(n), 10, 3000.0, 1e7, 1000.0, 1e6, target, status.data());
    for (std::uint32_t x = 0; x < nx; ++x) {
      if (got[x] == 1 && status[x] != kFlat)
        return std::string(isa_name(level.isa)) + ": window " + std::to_string(x) + " marked, but not flat";
      if (marked) *marked += want[x] == 1;
    }
  }
  return std::nullopt;
}

TEST(MatchKernels, FlatWindowsSetAsideAgree) {
  int marked = 0;
  EXPECT_EQ(flat_disagreement(portable(), &marked), std::nullopt);
  EXPECT_GT(marked, 200) << "the flat windows are hardly exercised";
  for (const Kernels* level : vector_levels()) EXPECT_EQ(flat_disagreement(*level), std::nullopt);
}

// Faults the flat marks could have, planted as above.
void flat_without_last_window(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* us,
                              const std::uint64_t* uq, const std::uint32_t* ms_lo, const std::uint32_t* ms_hi,
                              const std::uint32_t* mq_lo, const std::uint32_t* mq_hi, double n, double k,
                              std::uint8_t* flat) {
  g_planted->flat_row(nx - 1, vs, us, uq, ms_lo, ms_hi, mq_lo, mq_hi, n, k, flat);
}
void flat_at_the_edge(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* us, const std::uint64_t* uq,
                      const std::uint32_t* ms_lo, const std::uint32_t* ms_hi, const std::uint32_t* mq_lo,
                      const std::uint32_t* mq_hi, double n, double k, std::uint8_t* flat) {
  // The test's edge taken as flat: a variance of exactly one is not.
  std::vector<std::uint64_t> us1(us, us + nx), uq1(uq, uq + nx);
  for (std::uint32_t x = 0; x < nx; ++x) uq1[x] = uq[x] > 0 ? uq[x] - 1 : 0;
  g_planted->flat_row(nx, vs, us1.data(), uq1.data(), ms_lo, ms_hi, mq_lo, mq_hi, n, k, flat);
}
void flat_neighbours_swapped(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* us,
                             const std::uint64_t* uq, const std::uint32_t* ms_lo, const std::uint32_t* ms_hi,
                             const std::uint32_t* mq_lo, const std::uint32_t* mq_hi, double n, double k,
                             std::uint8_t* flat) {
  g_planted->flat_row(nx, vs, us, uq, ms_lo, ms_hi, mq_lo, mq_hi, n, k, flat);
  for (std::uint32_t x = 0; x + 4 < nx; x += 4) std::swap(flat[x + 2], flat[x + 3]);
}

TEST(MatchKernels, ComparisonFindsFaultsPlantedInTheFlatMarks) {
  for (const auto level : {Isa::Avx512, Isa::Avx2, Isa::Portable}) {
    if (!isa_supported(level)) continue;
    g_planted = &kernels_for(level);
    for (const FlatRow fault : {&flat_without_last_window, &flat_at_the_edge, &flat_neighbours_swapped}) {
      Kernels faulty = *g_planted;
      faulty.flat_row = fault;
      EXPECT_NE(flat_disagreement(faulty), std::nullopt);
    }
    break;  // the newest vector form this processor runs
  }
}

// The block bounds: AVX2's are the portable ones to the bit; AVX-512's
// take their square roots from the reciprocal estimate and agree within
// its rounding. A window's infinite bound (one grey, or a denominator too
// small to say) is infinite at every level.
TEST(MatchKernels, BlockBoundsAgreeWithinTheirRounding) {
  std::mt19937 rng(31);
  const std::uint32_t tw = 24, th = 18, gx = 3, gy = 2, sw1 = 200;
  const std::size_t stride = sw1 + 16;
  const std::uint32_t bx0[] = {0, 8, 16}, bx1[] = {8, 16, 24};
  const double n = tw * th, et = 4.0e8, wt = 2.0e5, dmax = 3000;
  const double inv_m[] = {1 / 72.0, 1 / 72.0, 1 / 72.0, 1 / 72.0, 1 / 72.0, 1 / 72.0};
  const double d[] = {-2500, 1200, 300, -40, 2900, -1860};
  // Running sums along each block row (9 image rows each) of random greys,
  // with a flat stretch.
  std::vector<std::uint32_t> ss(gy * stride), sq(gy * stride);
  for (std::uint32_t j = 0; j < gy; ++j) {
    std::uint32_t a = 0, b = 0;
    for (std::uint32_t c = 0; c + 1 < stride; ++c) {
      std::uint32_t col = 0, colq = 0;
      for (int r = 0; r < 9; ++r) {
        const std::uint32_t v = c > 60 && c < 120 ? 90 : rng() % 256;
        col += v;
        colq += v * v;
      }
      ss[j * stride + c] = a;
      sq[j * stride + c] = b;
      a += col;
      b += colq;
    }
    ss[j * stride + stride - 1] = a;
    sq[j * stride + stride - 1] = b;
  }
  for (const Kernels* k : vector_levels())
    for (std::uint32_t x0 = 0; x0 + 16 + tw < stride; x0 += 16) {
      float want[16], got[16];
      portable().block_bound(gx, gy, bx0, bx1, tw, inv_m, d, wt, ss.data(), sq.data(), stride, x0, n, et, dmax, want);
      k->block_bound(gx, gy, bx0, bx1, tw, inv_m, d, wt, ss.data(), sq.data(), stride, x0, n, et, dmax, got);
      for (int l = 0; l < 16; ++l) {
        if (std::isinf(want[l]) || k->isa != Isa::Avx512) {  // the others take AVX2's
          EXPECT_EQ(got[l], want[l]) << isa_name(k->isa) << " at " << x0 + l;
          continue;
        }
        EXPECT_NEAR(got[l], want[l], 1e-5 * std::fabs(want[l]) + 1e-5) << isa_name(k->isa) << " at " << x0 + l;
      }
    }
}

}  // namespace
}  // namespace velistra::engine::detail
