// The production template search. It gives the literal search's point while
// doing far less work:
// - row prefix sums give every window's sum, sum of squares and the flat-window
//   test in constant time, exactly in integers;
// - the correlation is an exact integer sum of window times template, taken
//   row by row in order of the template's row energy, with a Cauchy-Schwarz
//   bound on the rows not yet taken that drops a window as soon as it cannot
//   beat the threshold or the best score seen so far; the first rows are
//   summed for a whole row of windows at once, sixteen neighbours per
//   instruction, and the bound after them is checked eight windows at a time;
//   groups of windows the flat test drops are set aside before those sums;
// - window rows are shared out over threads; results are merged in row order;
// - windows within a hair of the best are scored again with the literal
//   arithmetic, so ties and last-bit differences resolve exactly as the
//   literal search resolves them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "core/os/cores.h"
#include "core/task_pool.h"
#include "core/thread_own.h"
#include "engine/match/template_match.h"
#include "engine/match/template_match_fft.h"

namespace velistra::engine {
namespace {

using i128 = __int128;

// A window whose exact score is this close to the best is scored again
// literally; a bound must fall this far below the target to drop a window.
constexpr double kTieBand = 1e-7;
constexpr double kPruneMargin = 1e-6;

struct Shared {
  // Screen.
  const std::uint8_t* g = nullptr;
  std::uint32_t sw = 0, sh = 0;
  std::uint32_t nx = 0, ny = 0;  // window positions per row, window rows
  // Row prefix sums of g and g*g, stride sw + 1 (in the caller's scratch).
  std::uint32_t* ps = nullptr;
  std::uint32_t* pq = nullptr;
  // Template.
  std::uint32_t tw = 0, th = 0;
  std::uint32_t tstride = 0;          // padded row length of `tsigned`
  std::vector<std::int8_t> tsigned;   // t - 128, rows padded with zeros
  std::vector<std::int32_t> tpairs;   // the same as the batch kernels' pairs
  std::vector<std::uint32_t> order;   // template rows, highest energy first
  std::vector<std::int64_t> st_done;  // template sum over the first k rows of `order`
  std::vector<std::int64_t> qt_done;  // likewise for squares
  std::vector<double> rest_energy;    // n_R * Q_R - S_R^2 of the rows after the first k
  std::vector<std::uint32_t> checkpoints;
  std::int64_t n = 0, st = 0, qt = 0;
  double et = 0;  // n * Qt - St^2
  detail::GreyTemplate literal;
  double threshold = 0;
  std::atomic<double> best{-std::numeric_limits<double>::infinity()};
  const detail::Kernels* k = nullptr;  // the processor level's inner loops
  std::uint32_t batch_rows = 1;        // rows of `order` summed for a whole window row at once
  std::vector<std::pair<std::uint32_t, std::uint32_t>> batch_runs;  // they as runs [begin, end) of template rows
};

struct Candidate {
  std::uint32_t y, x;
  double score;
};

void raise_best(std::atomic<double>& best, double score) {
  double cur = best.load(std::memory_order_relaxed);
  while (score > cur && !best.compare_exchange_weak(cur, score, std::memory_order_relaxed)) {
  }
}

inline std::uint32_t row_sum(const std::uint32_t* p, std::size_t stride, std::uint32_t row, std::uint32_t x0,
                             std::uint32_t x1) {
  const std::uint32_t* r = p + static_cast<std::size_t>(row) * stride;
  return r[x1] - r[x0];
}

// Whether the window's upper part (the rows above the middle row and the
// middle row up to its middle column) is flat enough to be skipped.
bool upper_part_flat(const Shared& s, std::uint32_t x, std::uint32_t y, std::uint64_t sw_sum, std::uint64_t sr,
                     std::uint64_t qr, std::uint64_t k) {
  const double n = static_cast<double>(s.n);
  const double mw = static_cast<double>(sw_sum) / n;
  const double q = static_cast<double>(qr);
  const double v = q - mw * (2.0 * static_cast<double>(sr) - static_cast<double>(k) * mw);
  const double tol = 1e-3 + 1e-12 * q;
  if (v < 1.0 - tol) return true;
  if (v > 1.0 + tol) return false;
  // Close to the edge: decide in exact integers, and where even the literal
  // rounding could tip it, ask the literal arithmetic itself.
  const i128 nn = static_cast<i128>(s.n) * s.n;
  const i128 exact =
      nn * static_cast<i128>(qr) - 2 * static_cast<i128>(s.n) * sw_sum * sr + static_cast<i128>(k) * sw_sum * sw_sum;
  const double diff = static_cast<double>(exact - nn) / static_cast<double>(nn);
  const double edge = 1e-6 + 2e-11 * static_cast<double>(k);
  if (diff < -edge) return true;
  if (diff > edge) return false;
  return !detail::literal_window_score(s.g, s.sw, x, y, s.literal).has_value();
}

// What is known of a window once some template rows have been taken.
struct Progress {
  std::uint32_t taken = 0;      // rows of `order` already summed
  std::int64_t partial = 0;     // sum of w * (t - 128) over them
  std::int64_t sc = 0, qc = 0;  // window sum and sum of squares over them
};

// Exact score of one window, or nothing when a bound shows it cannot matter.
std::optional<double> score_window(const Shared& s, std::uint32_t x, std::uint32_t y, std::uint64_t sw_sum,
                                   std::uint64_t qw_sum, Progress p) {
  const double n = static_cast<double>(s.n);
  const std::int64_t ew_exact =
      s.n * static_cast<std::int64_t>(qw_sum) - static_cast<std::int64_t>(sw_sum) * static_cast<std::int64_t>(sw_sum);
  const double denom = std::sqrt(static_cast<double>(ew_exact) * s.et);
  const double swst = static_cast<double>(sw_sum) * static_cast<double>(s.st);
  const std::size_t stride = s.sw + 1;
  const std::uint8_t* base = s.g + static_cast<std::size_t>(y) * s.sw + x;
  for (std::uint32_t cp : s.checkpoints) {
    if (cp <= p.taken) continue;
    // Rows up to the next checkpoint go through the kernel in one call.
    p.partial += s.k->dot(base, s.sw, s.tsigned.data(), s.tstride, s.tw, s.order.data() + p.taken, cp - p.taken);
    for (; p.taken < cp; ++p.taken) {
      const std::uint32_t row = y + s.order[p.taken];
      p.sc += row_sum(s.ps, stride, row, x, x + s.tw);
      p.qc += row_sum(s.pq, stride, row, x, x + s.tw);
    }
    if (p.taken == s.th) break;
    const double target = std::max(s.threshold, s.best.load(std::memory_order_relaxed)) - kPruneMargin;
    const std::int64_t nr = static_cast<std::int64_t>(s.th - p.taken) * s.tw;
    const std::int64_t srw = static_cast<std::int64_t>(sw_sum) - p.sc;
    const std::int64_t qrw = static_cast<std::int64_t>(qw_sum) - p.qc;
    const double erw = static_cast<double>(nr * qrw - srw * srw);
    const double srt = static_cast<double>(s.st - s.st_done[p.taken]);
    const double pc = static_cast<double>(p.partial) + 128.0 * static_cast<double>(p.sc);
    const double rest = (static_cast<double>(srw) * srt + std::sqrt(std::max(erw, 0.0) * s.rest_energy[p.taken])) /
                        static_cast<double>(nr);
    const double ub = n * (pc + rest) - swst;
    const double slack = 1e-9 * (n * (std::abs(pc) + std::abs(rest)) + std::abs(swst) + std::abs(target) * denom);
    if (ub + slack < target * denom) return std::nullopt;
  }
  const i128 swt = static_cast<i128>(p.partial) + 128 * static_cast<i128>(sw_sum);
  const i128 num = static_cast<i128>(s.n) * swt - static_cast<i128>(sw_sum) * s.st;
  return static_cast<double>(num) / denom;
}

// Per-window state of one window row; room for the batch kernel's overrun.
struct RowScratch {
  std::vector<std::uint64_t> vs, vq, us, uq;
  std::vector<std::uint64_t> sc, qc;
  std::vector<std::int32_t> part;
  std::vector<std::uint8_t> status, flat;
  std::vector<const std::uint32_t*> first_s, first_q;  // the prefix rows of the first template rows
  explicit RowScratch(std::uint32_t nx)
      : vs(nx), vq(nx), us(nx), uq(nx), sc(nx), qc(nx), part(nx + 64), status(nx), flat(nx) {}
};

using detail::kAlive;
using detail::kFlat;
using detail::kNearEdge;
using detail::kPruned;

// Adds (or takes away) image row `row`'s sums over each window's columns.
void add_row(const Shared& s, std::vector<std::uint64_t>& a, std::vector<std::uint64_t>& b, std::uint32_t row,
             bool sub) {
  const std::size_t stride = s.sw + 1;
  const std::uint32_t* rs = s.ps + static_cast<std::size_t>(row) * stride;
  const std::uint32_t* rq = s.pq + static_cast<std::size_t>(row) * stride;
  if (sub)
    s.k->sub_row_sums(s.nx, rs, rs + s.tw, rq, rq + s.tw, a.data(), b.data());
  else
    s.k->add_row_sums(s.nx, rs, rs + s.tw, rq, rq + s.tw, a.data(), b.data());
}

// The windows' sums (vs, vq) and those of their rows above the middle one
// (us, uq): started at band row y0, then moved down one row at a time.
void start_window_sums(const Shared& s, RowScratch& r, std::uint32_t y0) {
  // The scratch comes from the previous band: start afresh.
  for (auto* v : {&r.vs, &r.vq, &r.us, &r.uq}) std::fill(v->begin(), v->end(), 0);
  for (std::uint32_t j = 0; j < s.th; ++j) add_row(s, r.vs, r.vq, y0 + j, false);
  for (std::uint32_t j = 0; j < s.th / 2; ++j) add_row(s, r.us, r.uq, y0 + j, false);
}

// Image row `out` out of the sums (a, b), row `in` into them, in one pass.
void slide_row(const Shared& s, std::vector<std::uint64_t>& a, std::vector<std::uint64_t>& b, std::uint32_t out,
               std::uint32_t in) {
  const std::size_t stride = s.sw + 1;
  s.k->slide_row_sums(s.nx, s.tw, s.ps + out * stride, s.pq + out * stride, s.ps + in * stride, s.pq + in * stride,
                      a.data(), b.data());
}

void slide_window_sums(const Shared& s, RowScratch& r, std::uint32_t y) {
  const std::uint32_t mid_row = s.th / 2;
  slide_row(s, r.vs, r.vq, y - 1, y - 1 + s.th);
  if (mid_row > 0) slide_row(s, r.us, r.uq, y - 1, y - 1 + mid_row);
}

// The prefix sums of the window row's middle image row.
struct MiddleRow {
  const std::uint32_t* ms;
  const std::uint32_t* mq;
  MiddleRow(const Shared& s, std::uint32_t y)
      : ms(s.ps + static_cast<std::size_t>(y + s.th / 2) * (s.sw + 1)),
        mq(s.pq + static_cast<std::size_t>(y + s.th / 2) * (s.sw + 1)) {}
};

// Classifies the whole window row (see the kernels' classify_loop).
void classify_row(const Shared& s, RowScratch& r, const MiddleRow& m, const std::uint64_t* sc, const std::uint64_t* qc,
                  std::int64_t nr, double srt, double rest_energy, double target) {
  const std::uint32_t nx = s.nx, mid_col = s.tw / 2;
  const std::uint64_t k = static_cast<std::uint64_t>(s.th / 2) * s.tw + mid_col + 1;
  const double n = static_cast<double>(s.n);
  s.k->classify(nx, r.vs.data(), r.vq.data(), r.us.data(), r.uq.data(), m.ms, m.ms + mid_col + 1, m.mq,
                m.mq + mid_col + 1, sc, qc, r.part.data(), n, static_cast<double>(k), s.n, nr,
                static_cast<double>(s.st), s.et, srt, rest_energy, target, r.status.data());
}

// The flat test's count of pixels: the rows above the middle one and the
// middle row up to its middle column.
std::uint64_t flat_k(const Shared& s) { return static_cast<std::uint64_t>(s.th / 2) * s.tw + s.tw / 2 + 1; }

// Flat windows are set aside in groups as wide as a step of the AVX2 sums.
constexpr std::uint32_t kFlatGroup = 32;
bool all_flat(const std::uint8_t* flat, std::uint32_t at, std::uint32_t nx) {
  const std::uint32_t end = std::min(nx, at + kFlatGroup);
  for (std::uint32_t x = at; x < end; ++x)
    if (flat[x] == 0) return false;
  return true;
}

// classify_row for windows a .. b - 1 only.
void classify_span(const Shared& s, RowScratch& r, const MiddleRow& m, std::uint32_t a, std::uint32_t b,
                   const std::uint64_t* sc, const std::uint64_t* qc, std::int64_t nr, double srt, double rest_energy,
                   double target) {
  const std::uint32_t mid_col = s.tw / 2;
  s.k->classify(b - a, r.vs.data() + a, r.vq.data() + a, r.us.data() + a, r.uq.data() + a, m.ms + a,
                m.ms + a + mid_col + 1, m.mq + a, m.mq + a + mid_col + 1, sc + a, qc + a, r.part.data() + a,
                static_cast<double>(s.n), static_cast<double>(flat_k(s)), s.n, nr, static_cast<double>(s.st), s.et, srt,
                rest_energy, target, r.status.data() + a);
}

// Scores exactly every window of row y that its status leaves in play and
// keeps those that reach the best so far; `progress(x)` says what the
// window already has summed.
template <typename ProgressOf>
void score_row(Shared& s, RowScratch& r, const MiddleRow& m, std::uint32_t y, ProgressOf progress,
               std::vector<Candidate>& out) {
  const std::uint32_t mid_col = s.tw / 2;
  const std::uint64_t k = static_cast<std::uint64_t>(s.th / 2) * s.tw + mid_col + 1;
  for (std::uint32_t x = 0; x < s.nx; ++x) {
    const std::uint8_t st = r.status[x];
    if (st == kFlat || st == kPruned) continue;
    if (st == kNearEdge) {
      const std::uint64_t sr = r.us[x] + (m.ms[x + mid_col + 1] - m.ms[x]);
      const std::uint64_t qr = r.uq[x] + (m.mq[x + mid_col + 1] - m.mq[x]);
      if (upper_part_flat(s, x, y, r.vs[x], sr, qr, k)) continue;
    }
    const auto score = score_window(s, x, y, r.vs[x], r.vq[x], progress(x));
    if (!score) continue;
    const double best = s.best.load(std::memory_order_relaxed);
    if (*score > s.threshold - kTieBand && *score >= best - kTieBand) {
      out.push_back({y, x, *score});
      raise_best(s.best, *score);
    }
  }
}

void search_rows(Shared& s, std::uint32_t y0, std::uint32_t y1, RowScratch& r, std::vector<Candidate>& out) {
  const std::uint32_t first = s.batch_rows;
  const std::int64_t nr = static_cast<std::int64_t>(s.th - first) * s.tw;
  // A batch of the whole template has the window's own sums; one of a few
  // runs of rows slides them, else they are summed row by row.
  const bool whole = first == s.th;
  const bool slide = 2 * s.batch_runs.size() < first;
  const std::uint64_t* sc = whole ? r.vs.data() : r.sc.data();
  const std::uint64_t* qc = whole ? r.vq.data() : r.qc.data();
  r.first_s.resize(first);
  r.first_q.resize(first);
  start_window_sums(s, r, y0);
  for (std::uint32_t y = y0; y < y1; ++y) {
    if (y > y0) slide_window_sums(s, r, y);
    if (!whole && slide && y > y0) {
      for (const auto& [a, b] : s.batch_runs) slide_row(s, r.sc, r.qc, y - 1 + a, y - 1 + b);
    } else if (!whole) {
      // The first rows hold at most 60000 pixels: their sums fit 32 bits.
      for (std::uint32_t f = 0; f < first; ++f) {
        r.first_s[f] = s.ps + static_cast<std::size_t>(y + s.order[f]) * (s.sw + 1);
        r.first_q[f] = s.pq + static_cast<std::size_t>(y + s.order[f]) * (s.sw + 1);
      }
      s.k->rows_sums(s.nx, s.tw, r.first_s.data(), r.first_q.data(), first, r.sc.data(), r.qc.data());
    }
    const MiddleRow m(s, y);
    const double target = std::max(s.threshold, s.best.load(std::memory_order_relaxed)) - kPruneMargin;
    // Groups of windows that are all flat are set aside before any sum
    // (a third of a desktop's or a page's small windows); the first rows of
    // the template are summed, and the windows sorted, run by run of the
    // other groups.
    const std::uint32_t mid_col = s.tw / 2;
    s.k->flat_row(s.nx, r.vs.data(), r.us.data(), r.uq.data(), m.ms, m.ms + mid_col + 1, m.mq, m.mq + mid_col + 1,
                  static_cast<double>(s.n), static_cast<double>(flat_k(s)), r.flat.data());
    for (std::uint32_t a = 0; a < s.nx;) {
      std::uint32_t b = a;
      while (b < s.nx && all_flat(r.flat.data(), b, s.nx)) b += kFlatGroup;
      b = std::min(b, s.nx);
      if (b > a) std::memset(r.status.data() + a, kFlat, b - a);
      a = b;
      while (b < s.nx && !all_flat(r.flat.data(), b, s.nx)) b += kFlatGroup;
      b = std::min(b, s.nx);
      if (b == a) continue;
      s.k->batch(s.g + static_cast<std::size_t>(y) * s.sw + a, s.sw, s.tsigned.data(), s.tstride, s.tpairs.data(), s.tw,
                 s.order.data(), first, b - a, r.part.data() + a);
      classify_span(s, r, m, a, b, sc, qc, nr, static_cast<double>(s.st - s.st_done[first]), s.rest_energy[first],
                    target);
      a = b;
    }
    score_row(
        s, r, m, y,
        [&](std::uint32_t x) {
          return Progress{first, r.part[x], static_cast<std::int64_t>(sc[x]), static_cast<std::int64_t>(qc[x])};
        },
        out);
  }
}

// The same search with the frequency-domain sums: the flat test as above,
// then every window whose score could reach the target by the FFT's error
// bound is scored exactly; the rest are dropped.
void search_rows_fft(Shared& s, std::uint32_t y0, std::uint32_t y1, RowScratch& r, std::vector<Candidate>& out,
                     const float* corr, double bound) {
  const std::uint32_t nx = s.nx;
  start_window_sums(s, r, y0);
  for (std::uint32_t y = y0; y < y1; ++y) {
    if (y > y0) slide_window_sums(s, r, y);
    const MiddleRow m(s, y);
    const double target = std::max(s.threshold, s.best.load(std::memory_order_relaxed)) - kPruneMargin;
    const std::uint32_t mid_col = s.tw / 2;
    const std::uint64_t k = static_cast<std::uint64_t>(s.th / 2) * s.tw + mid_col + 1;
    s.k->classify_fft(nx, r.vs.data(), r.vq.data(), r.us.data(), r.uq.data(), m.ms, m.ms + mid_col + 1, m.mq,
                      m.mq + mid_col + 1, corr + static_cast<std::size_t>(y) * nx, static_cast<double>(k), s.n, s.et,
                      bound, target, r.status.data());
    score_row(
        s, r, m, y, [](std::uint32_t) { return Progress{}; }, out);
  }
}

// Block bounds. The template is cut into a grid of blocks; for a window
// with block sums S_k (m_k pixels each) and the template's T_k, splitting
// both into block means and what lies around them, Cauchy-Schwarz gives
//   n sum w t - Sw St <= sum_k S_k d_k + n sqrt(Ww Wt),
// d_k = n T_k / m_k - St, Ww = Qw - sum_k S_k^2 / m_k the window's energy
// within its blocks, Wt the template's. A window whose bound over its
// denominator stays below the target cannot be the answer. Block sums come
// from running sums of the row prefix sums over each band of block rows.
struct BlockGrid {
  std::uint32_t gx = 0, gy = 0;
  std::vector<std::uint32_t> x0, x1, y0, y1;  // block columns and rows, template coordinates
  std::vector<double> d, inv_m;               // per block, k = j * gx + i
  double wt = 0;                              // the template's energy within its blocks
};

// A grid of gx x gy blocks; none when a block's sum of squares could pass
// 32 bits. (The bound also sums whole rows of blocks across the template:
// `grid_rows` keeps those inside 32 bits too.)
bool make_grid(const Shared& s, const std::vector<std::uint8_t>& tg, std::uint32_t gx, std::uint32_t gy, BlockGrid& g) {
  g.gx = gx;
  g.gy = gy;
  for (std::uint32_t i = 0; i <= g.gx; ++i) g.x0.push_back(static_cast<std::uint32_t>(std::uint64_t{s.tw} * i / g.gx));
  for (std::uint32_t j = 0; j <= g.gy; ++j) g.y0.push_back(static_cast<std::uint32_t>(std::uint64_t{s.th} * j / g.gy));
  g.x1.assign(g.x0.begin() + 1, g.x0.end());
  g.x0.pop_back();
  g.y1.assign(g.y0.begin() + 1, g.y0.end());
  g.y0.pop_back();
  const double n = static_cast<double>(s.n);
  for (std::uint32_t j = 0; j < g.gy; ++j)
    for (std::uint32_t i = 0; i < g.gx; ++i) {
      const std::uint64_t m = std::uint64_t{g.x1[i] - g.x0[i]} * (g.y1[j] - g.y0[j]);
      if (m * 65025 >= (std::uint64_t{1} << 32)) return false;
      std::int64_t t = 0, q = 0;
      for (std::uint32_t y = g.y0[j]; y < g.y1[j]; ++y)
        for (std::uint32_t x = g.x0[i]; x < g.x1[i]; ++x) {
          const std::int64_t v = tg[static_cast<std::size_t>(y) * s.tw + x];
          t += v;
          q += v * v;
        }
      const double md = static_cast<double>(m);
      g.inv_m.push_back(1.0 / md);
      g.d.push_back(n * static_cast<double>(t) / md - static_cast<double>(s.st));
      g.wt += static_cast<double>(static_cast<std::int64_t>(m) * q - t * t) / md;
    }
  // Rounded up a little: an upper bound must not shrink by rounding.
  g.wt *= 1.0 + 1e-12;
  return true;
}

// At least `want` rows of blocks, and enough that a row of blocks as wide
// as the template keeps its sum of squares below 2^32.
std::uint32_t grid_rows(std::uint32_t tw, std::uint32_t th, std::uint32_t want) {
  const std::uint64_t max_rows = ((std::uint64_t{1} << 32) - 1) / (std::uint64_t{tw} * 65025);
  std::uint32_t gy = std::max<std::uint32_t>(want, 1);
  while (gy < th && (th + gy - 1) / gy > max_rows) ++gy;
  return gy;
}

// The running block-row sums of one band.
struct BoundScratch {
  std::vector<std::uint32_t> ss, sq;  // per block row: running sums of ps and pq rows, stride sw + 1
  BoundScratch(std::uint32_t gy, std::uint32_t sw1) : ss(std::size_t{gy} * sw1), sq(std::size_t{gy} * sw1) {}
};

// Where the bound leaves too many windows (text, a fine texture) the
// search gives it up early and takes the transform.
struct BoundWatch {
  std::atomic<std::uint64_t> rows{0}, alive{0};
  std::atomic<bool> give_up{false};
  std::uint64_t total_rows = 0;
  double limit = 0;  // windows in play beyond which the transform costs less
  void row_done(std::uint64_t alive_in_row) {
    const std::uint64_t r = rows.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::uint64_t a = alive.fetch_add(alive_in_row, std::memory_order_relaxed) + alive_in_row;
    if (r * 16 >= total_rows &&
        static_cast<double>(a) * static_cast<double>(total_rows) > limit * static_cast<double>(r))
      give_up.store(true, std::memory_order_relaxed);
  }
};

std::optional<double> score_alone(const Shared& s, std::uint32_t x, std::uint32_t y);

// Every `kLook` rows the band's highest bound among them is scored exactly:
// a match found early raises the target for the rest.
constexpr std::uint32_t kLook = 16;

// The bounds of rows y0 .. y1 - 1 on grid `g`. With `refine`, u already
// holds a coarser grid's bounds: only the groups of sixteen windows with one
// still in reach of the target are bounded again, each keeping the lower of
// its two bounds.
void bound_rows(Shared& s, const BlockGrid& g, bool refine, std::uint32_t y0, std::uint32_t y1, BoundScratch& b,
                float* u, std::vector<std::pair<float, std::uint32_t>>& row_top, BoundWatch& watch,
                std::vector<Candidate>& out) {
  std::pair<float, std::uint32_t> look{-std::numeric_limits<float>::infinity(), 0};  // bound, row
  const std::uint32_t sw1 = s.sw + 1, nx = s.nx;
  const std::size_t pad_stride = sw1 + 16;
  const double n = static_cast<double>(s.n);
  double dmax = 0;
  for (double d : g.d) dmax = std::max(dmax, std::fabs(d));
  float tail[16];
  // The strips hold the block rows' sums for window row `at_row`; they
  // slide down a row at a time, or are summed afresh where that is less.
  std::uint32_t at_row = y1;
  const auto strips_to = [&](std::uint32_t y) {
    const bool afresh = at_row >= y1 || std::uint64_t{y - at_row} * 2 * g.gy >= s.th;
    for (std::uint32_t j = 0; j < g.gy; ++j) {
      std::uint32_t* ss = b.ss.data() + std::size_t{j} * pad_stride;
      std::uint32_t* sq = b.sq.data() + std::size_t{j} * pad_stride;
      if (afresh) {
        std::fill_n(ss, pad_stride, 0u);
        std::fill_n(sq, pad_stride, 0u);
        for (std::uint32_t r = y + g.y0[j]; r < y + g.y1[j]; ++r)
          s.k->strip_add(sw1, s.ps + std::size_t{r} * sw1, s.pq + std::size_t{r} * sw1, ss, sq);
        continue;
      }
      for (std::uint32_t from = at_row; from < y; ++from) {
        const std::uint32_t out = from + g.y0[j], in = from + g.y1[j];
        s.k->strip_sub(sw1, s.ps + std::size_t{out} * sw1, s.pq + std::size_t{out} * sw1, ss, sq);
        s.k->strip_add(sw1, s.ps + std::size_t{in} * sw1, s.pq + std::size_t{in} * sw1, ss, sq);
      }
    }
    at_row = y;
  };
  for (std::uint32_t y = y0; y < y1; ++y) {
    float* row = u + std::size_t{y} * nx;
    const float target =
        static_cast<float>(std::max(s.threshold, s.best.load(std::memory_order_relaxed)) - kPruneMargin);
    if (!refine || row_top[y].first >= target) strips_to(y);
    const auto sixteen = [&](std::uint32_t at, float* out) {
      s.k->block_bound(g.gx, g.gy, g.x0.data(), g.x1.data(), s.tw, g.inv_m.data(), g.d.data(), g.wt, b.ss.data(),
                       b.sq.data(), pad_stride, at, n, s.et, dmax, out);
    };
    bool skipped = false;
    if (!refine) {
      std::uint32_t x = 0;
      for (; x + 16 <= nx; x += 16) sixteen(x, row + x);
      if (x < nx) {
        sixteen(x, tail);
        std::copy_n(tail, nx - x, row + x);
      }
    } else if (!(row_top[y].first >= target)) {
      skipped = true;  // nothing in reach: its top stays, nothing alive
    } else {
      for (std::uint32_t x = 0; x < nx; x += 16) {
        const std::uint32_t count = std::min<std::uint32_t>(16, nx - x);
        bool any = false;
        for (std::uint32_t l = 0; l < count; ++l) any |= row[x + l] >= target;
        if (!any) continue;
        sixteen(x, tail);
        for (std::uint32_t l = 0; l < count; ++l) row[x + l] = std::min(row[x + l], tail[l]);
      }
    }
    std::uint32_t alive = 0;
    if (!skipped) {
      // The first of the row's highest bounds, and how many are in reach:
      // sixteen lanes at a time, then the group that holds the top.
      float m[16];
      std::uint32_t c[16] = {};
      std::fill_n(m, 16, -std::numeric_limits<float>::infinity());
      std::uint32_t i = 0;
      for (; i + 16 <= nx; i += 16)
        for (int l = 0; l < 16; ++l) {
          const float v = row[i + l];
          m[l] = v > m[l] ? v : m[l];
          c[l] += v >= target;
        }
      for (std::uint32_t l = 0; i + l < nx; ++l) {
        const float v = row[i + l];
        m[l] = v > m[l] ? v : m[l];
        c[l] += v >= target;
      }
      float top = m[0];
      for (int l = 0; l < 16; ++l) {
        top = m[l] > top ? m[l] : top;
        alive += c[l];
      }
      std::uint32_t at = 0;
      while (at < nx && !(row[at] == top)) ++at;
      row_top[y] = {top, at < nx ? at : 0};
    }
    if (row_top[y].first > look.first) look = {row_top[y].first, y};
    if ((y - y0) % kLook == kLook - 1 || y + 1 == y1) {
      const std::uint32_t ly = look.second, lx = row_top[ly].second;
      if (look.first >= target) {
        const auto score = score_alone(s, lx, ly);
        if (score && *score > s.threshold - kTieBand && *score >= s.best.load(std::memory_order_relaxed) - kTieBand) {
          out.push_back({ly, lx, *score});
          raise_best(s.best, *score);
        }
      }
      look.first = -std::numeric_limits<float>::infinity();
    }
    watch.row_done(alive);
    if (watch.give_up.load(std::memory_order_relaxed)) return;
  }
}

// The exact score of one window on its own, or nothing (flat, or out of
// reach of the target).
std::optional<double> score_alone(const Shared& s, std::uint32_t x, std::uint32_t y) {
  const std::size_t stride = s.sw + 1;
  std::uint64_t sw_sum = 0, qw_sum = 0, sr = 0, qr = 0;
  const std::uint32_t mid = s.th / 2;
  for (std::uint32_t j = 0; j < s.th; ++j) {
    const std::uint64_t a = row_sum(s.ps, stride, y + j, x, x + s.tw), b = row_sum(s.pq, stride, y + j, x, x + s.tw);
    sw_sum += a;
    qw_sum += b;
    if (j < mid) sr += a, qr += b;
  }
  sr += row_sum(s.ps, stride, y + mid, x, x + s.tw / 2 + 1);
  qr += row_sum(s.pq, stride, y + mid, x, x + s.tw / 2 + 1);
  const std::uint64_t k = static_cast<std::uint64_t>(mid) * s.tw + s.tw / 2 + 1;
  if (upper_part_flat(s, x, y, sw_sum, sr, qr, k)) return std::nullopt;
  return score_window(s, x, y, sw_sum, qw_sum, Progress{});
}

// The exact search of the windows the bounds leave in play, rows y0 .. y1 - 1.
void search_rows_bounded(Shared& s, std::uint32_t y0, std::uint32_t y1, RowScratch& r, std::vector<Candidate>& out,
                         const float* u, const std::vector<std::pair<float, std::uint32_t>>& row_top,
                         const std::vector<std::uint64_t>& zeros) {
  start_window_sums(s, r, y0);
  std::fill(r.part.begin(), r.part.end(), 0);
  for (std::uint32_t y = y0; y < y1; ++y) {
    if (y > y0) slide_window_sums(s, r, y);
    const double target = std::max(s.threshold, s.best.load(std::memory_order_relaxed)) - kPruneMargin;
    if (!(row_top[y].first >= target)) continue;
    const MiddleRow m(s, y);
    classify_row(s, r, m, zeros.data(), zeros.data(), s.n, static_cast<double>(s.st), s.rest_energy[0], target);
    const float* row = u + std::size_t{y} * s.nx;
    for (std::uint32_t x = 0; x < s.nx; ++x)
      if (!(row[x] >= target)) r.status[x] = kPruned;
    score_row(
        s, r, m, y, [](std::uint32_t) { return Progress{}; }, out);
  }
}

// Screen-sized buffers, kept by the calling thread for its next search: a
// fresh 20 MB a call spends more time in page faults than in matching.
struct ScreenScratch {
  detail::HugeBuffer grey, ps, pq;
  detail::HugeBuffer corr;    // the FFT's window sums
  detail::HugeBuffer bounds;  // every window's block bound
};

// The matcher's workers, kept for the program's life: starting threads for
// every search costs more than a small search takes. A search hands its
// parts to them and does the first itself; searches at the same time share
// the workers. The pool starts threads only as searches ask for them (each
// asks for the cores it may use now), so its ceiling is the machine's count:
// a process whose affinity widens later still gets a thread per core.
core::TaskPool& match_workers() {
  static core::TaskPool pool(std::max({1u, std::thread::hardware_concurrency(), os::usable_cores()}));
  return pool;
}

template <class Fn>
void run_parallel(unsigned threads, Fn&& fn) {
  if (threads <= 1) {
    fn(0u);
    return;
  }
  std::mutex mutex;
  std::condition_variable done;
  unsigned left = threads - 1;
  for (unsigned t = 1; t < threads; ++t) {
    const bool queued = match_workers().submit([&, t] {
      fn(t);
      // Under the lock: the waiter's frame holds the condition variable.
      std::lock_guard lock(mutex);
      if (--left == 0) done.notify_one();
    });
    if (!queued) {  // the process is ending: this thread does the part
      fn(t);
      std::lock_guard lock(mutex);
      --left;
    }
  }
  fn(0u);
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return left == 0; });
}

void prepare_template(Shared& s, const std::vector<std::uint8_t>& tg) {
  const std::uint32_t tw = s.tw, th = s.th;
  s.tstride = (tw + 63) / 64 * 64;
  s.tsigned.assign(static_cast<std::size_t>(s.tstride) * th, 0);
  std::vector<std::int64_t> rs(th, 0), rq(th, 0);
  std::vector<double> energy(th, 0.0);
  for (std::uint32_t j = 0; j < th; ++j) {
    for (std::uint32_t i = 0; i < tw; ++i) {
      const std::uint8_t v = tg[static_cast<std::size_t>(j) * tw + i];
      s.tsigned[static_cast<std::size_t>(j) * s.tstride + i] = static_cast<std::int8_t>(static_cast<int>(v) - 128);
      rs[j] += v;
      rq[j] += static_cast<std::int64_t>(v) * v;
      const double d = v - s.literal.mean;
      energy[j] += d * d;
    }
    s.st += rs[j];
    s.qt += rq[j];
  }
  s.tpairs = detail::template_pairs(s.tsigned.data(), s.tstride, th);
  s.n = static_cast<std::int64_t>(tw) * th;
  s.et = static_cast<double>(static_cast<i128>(s.n) * s.qt - static_cast<i128>(s.st) * s.st);
  // The first rows, about a ninth of the template, are summed for whole
  // window rows at once (int32 lanes: at most 60000 products per window).
  // Counted on desktops and text, the bound after 8 of a 16-pixel
  // template's rows leaves the windows all 16 leave, after 6 of a 50-pixel
  // one's those 9 leave; fewer rows leave too many to score one by one.
  const std::uint64_t first_px = std::max<std::uint64_t>(s.n / 9, 128);
  s.batch_rows = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>((first_px + tw - 1) / tw, 1, std::min<std::uint64_t>(th, 60000 / tw)));
  s.batch_rows = std::max<std::uint32_t>(s.batch_rows, 1);
  s.order.resize(th);
  std::iota(s.order.begin(), s.order.end(), 0u);
  const auto by_energy = [&](std::uint32_t a, std::uint32_t b) { return energy[a] > energy[b]; };
  std::stable_sort(s.order.begin(), s.order.end(), by_energy);
  // The first rows as one run, the adjacent rows of the most energy, where
  // they are half the template or more, or hold nearly as much energy as
  // the rows of the most energy wherever they are: one run's window sums
  // slide down the screen in one pass a row. (Measured on desktops and
  // text at 16 and 50 pixels: 10-25 % faster; text at 50, where the run
  // holds 84 %, a good deal slower.)
  const std::uint32_t first_k = s.batch_rows;
  double run = 0, best_run = -1, top = 0;
  std::uint32_t run_at = 0;
  for (std::uint32_t j = 0; j < th; ++j) {
    run += energy[j] - (j >= first_k ? energy[j - first_k] : 0.0);
    if (j + 1 >= first_k && run > best_run) best_run = run, run_at = j + 1 - first_k;
  }
  for (std::uint32_t j = 0; j < first_k; ++j) top += energy[s.order[j]];
  if (first_k < th && (2 * first_k >= th || best_run >= 0.85 * top)) {
    std::iota(s.order.begin(), s.order.begin() + first_k, run_at);
    std::uint32_t at = first_k;
    for (std::uint32_t j = 0; j < th; ++j)
      if (j < run_at || j >= run_at + first_k) s.order[at++] = j;
    std::stable_sort(s.order.begin(), s.order.begin() + first_k, by_energy);
    std::stable_sort(s.order.begin() + first_k, s.order.end(), by_energy);
  }
  // The first rows as runs of adjacent rows: each run's window sums slide
  // down the screen in a pass a row, where summing them afresh reads every
  // row of them.
  std::vector<std::uint32_t> first(s.order.begin(), s.order.begin() + s.batch_rows);
  std::sort(first.begin(), first.end());
  for (std::uint32_t i = 0; i < first.size(); ++i) {
    if (i == 0 || first[i] != first[i - 1] + 1)
      s.batch_runs.push_back({first[i], first[i] + 1});
    else
      s.batch_runs.back().second = first[i] + 1;
  }
  s.st_done.assign(th + 1, 0);
  s.qt_done.assign(th + 1, 0);
  for (std::uint32_t k = 0; k < th; ++k) {
    s.st_done[k + 1] = s.st_done[k] + rs[s.order[k]];
    s.qt_done[k + 1] = s.qt_done[k] + rq[s.order[k]];
  }
  s.rest_energy.assign(th + 1, 0.0);
  for (std::uint32_t k = 0; k < th; ++k) {
    const i128 nr = static_cast<i128>(th - k) * tw;
    const i128 sr = s.st - s.st_done[k];
    const i128 qr = s.qt - s.qt_done[k];
    s.rest_energy[k] = static_cast<double>(nr * qr - sr * sr);
  }
  // Then bounds are checked after a growing number of rows; the int32 lanes
  // of the kernel are emptied at each checkpoint, so no chunk overflows them.
  const std::uint32_t max_chunk = std::max<std::uint32_t>(1, 8000 / (s.tstride / 64));
  std::uint32_t k = s.batch_rows;
  while (k < th) {
    s.checkpoints.push_back(k);
    const std::uint32_t step = std::min(max_chunk, std::max<std::uint32_t>(1, k / 2));
    k += step;
  }
  s.checkpoints.push_back(th);
}

}  // namespace

namespace detail {

unsigned default_threads(std::uint32_t sw, std::uint32_t sh, std::uint32_t tw, std::uint32_t th) {
  // Small searches are not worth starting threads for.
  const double work = (static_cast<double>(sw) * sh) * tw * th;
  // More threads than the cores the process may use only queue behind each other.
  return work < 4e6 ? 1u : os::usable_cores();
}

std::optional<MatchPoint> find_template_on(const MatchOptions& options, std::span<const std::uint8_t> screen,
                                           std::uint32_t screen_width, std::uint32_t screen_height,
                                           std::span<const std::uint8_t> templ, std::uint32_t templ_width,
                                           std::uint32_t templ_height, double threshold) {
  if (!detail::usable_inputs(screen.size(), screen_width, screen_height, templ.size(), templ_width, templ_height))
    return std::nullopt;
  const PixelView pixels{screen.data(), screen_width, screen_height, static_cast<std::size_t>(screen_width) * 4, false};
  return find_template_on(options, pixels, templ, templ_width, templ_height, threshold);
}

namespace {

// The buffers of a search for a guess (below), apart from those of the
// search that makes it.
struct QuarterScratch : ScreenScratch {};
// The shrunk screen and template, and a row of column sums.
struct GuessBuffers {
  std::vector<std::uint8_t> screen, templ;
  std::vector<std::uint32_t> cols;
};

std::optional<MatchPoint> search_on(const MatchOptions& options, const PixelView& screen,
                                    std::span<const std::uint8_t> templ, std::uint32_t templ_width,
                                    std::uint32_t templ_height, double threshold, bool guess);

// Large templates: the best window of the screen and the template shrunk
// f times (means of f x f pixels: an f^4-th of the products), and the
// windows around it scored exactly. A template that is there usually
// shows itself: its score raises every later target, and the bounds may
// then settle the rest for half what the transform costs. A guess that
// scores below the threshold less a tenth is not worth the exact scores.
void guess_at_smaller_size(Shared& s, const std::vector<std::uint8_t>& tg, unsigned threads,
                           std::vector<Candidate>& out) {
  // Up to 200 pixels at a quarter, larger ones at 50 pixels or more: a
  // template shrunk further shows itself less often (a 200-pixel one at an
  // eighth missed two of the benchmark's three, at a quarter none).
  const std::uint32_t f = std::max<std::uint32_t>(4, std::min(s.tw, s.th) / 50);
  const std::uint32_t qw = s.sw / f, qh = s.sh / f, qtw = s.tw / f, qth = s.th / f;
  if (qtw < 8 || qth < 8) return;
  // Kept by the thread: fresh buffers of this size cost page faults a call.
  GuessBuffers& buffers = core::thread_own<GuessBuffers>();
  std::vector<std::uint32_t>& cols = buffers.cols;
  const auto quarter = [&](std::vector<std::uint8_t>& rgba, const std::uint8_t* grey, std::uint32_t stride,
                           std::uint32_t w, std::uint32_t h) {
    rgba.assign(std::size_t{w} * h * 4, 255);
    cols.resize(std::size_t{w} * f);
    for (std::uint32_t y = 0; y < h; ++y) {
      // Down the columns first, a row at a time, then across.
      std::fill(cols.begin(), cols.end(), 0u);
      for (std::uint32_t j = 0; j < f; ++j) {
        const std::uint8_t* row = grey + std::size_t{y * f + j} * stride;
        for (std::size_t i = 0; i < cols.size(); ++i) cols[i] += row[i];
      }
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < f; ++i) sum += cols[std::size_t{x} * f + i];
        std::uint8_t* px = &rgba[(std::size_t{y} * w + x) * 4];
        px[0] = px[1] = px[2] = static_cast<std::uint8_t>((sum + f * f / 2) / (f * f));
      }
    }
  };
  std::vector<std::uint8_t>&qs = buffers.screen, &qt = buffers.templ;
  quarter(qs, s.g, s.sw, qw, qh);
  quarter(qt, tg.data(), s.tw, qtw, qth);
  MatchOptions o;
  o.threads = threads;
  o.method = MatchOptions::Method::Direct;
  const PixelView view{qs.data(), qw, qh, std::size_t{qw} * 4, false};
  // Only a fairly good guess is worth the exact scores.
  const auto at = search_on(o, view, qt, qtw, qth, s.threshold - 0.1, true);
  if (!at) return;
  const std::int64_t x0 = (std::int64_t{at->x} - qtw / 2) * f, y0 = (std::int64_t{at->y} - qth / 2) * f;
  const std::int64_t lo = f / 2 + 1, hi = f / 2 + 2;
  for (std::int64_t y = std::max<std::int64_t>(0, y0 - lo); y <= std::min<std::int64_t>(s.ny - 1, y0 + hi); ++y)
    for (std::int64_t x = std::max<std::int64_t>(0, x0 - lo); x <= std::min<std::int64_t>(s.nx - 1, x0 + hi); ++x) {
      const auto score = score_alone(s, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      if (score && *score > s.threshold - kTieBand && *score >= s.best.load(std::memory_order_relaxed) - kTieBand) {
        out.push_back({static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x), *score});
        raise_best(s.best, *score);
      }
    }
}

}  // namespace

std::optional<MatchPoint> find_template_on(const MatchOptions& options, const PixelView& screen,
                                           std::span<const std::uint8_t> templ, std::uint32_t templ_width,
                                           std::uint32_t templ_height, double threshold) {
  return search_on(options, screen, templ, templ_width, templ_height, threshold, false);
}

namespace {

using RowTops = std::vector<std::pair<float, std::uint32_t>>;  // each window row's highest bound, and where
using Found = std::vector<std::vector<Candidate>>;             // each thread's candidates

// Sizes beyond the 32-bit sums of the other strategies: the literal search
// of an RGBA copy of the screen.
std::optional<MatchPoint> search_literally(const PixelView& screen, std::span<const std::uint8_t> templ,
                                           std::uint32_t templ_width, std::uint32_t templ_height, double threshold) {
  const std::uint32_t screen_width = screen.width, screen_height = screen.height;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(screen_width) * screen_height * 4);
  for (std::uint32_t y = 0; y < screen_height; ++y) {
    const std::uint8_t* row = screen.data + y * screen.stride;
    std::uint8_t* out = rgba.data() + static_cast<std::size_t>(y) * screen_width * 4;
    for (std::uint32_t x = 0; x < screen_width; ++x) {
      out[4 * x] = row[4 * x + (screen.bgrx ? 2 : 0)];
      out[4 * x + 1] = row[4 * x + 1];
      out[4 * x + 2] = row[4 * x + (screen.bgrx ? 0 : 2)];
      out[4 * x + 3] = 255;
    }
  }
  return find_template_reference(rgba, screen_width, screen_height, templ, templ_width, templ_height, threshold);
}

// The grey screen and its row prefix sums, rows shared out over the
// threads. The grey image is padded: the batch kernel reads past the last row.
void prepare_screen(Shared& s, const PixelView& screen, ScreenScratch& scratch, unsigned threads) {
  const std::size_t grey_len = static_cast<std::size_t>(s.sw) * s.sh;
  const std::size_t stride = s.sw + 1;
  std::uint8_t* sg = scratch.grey.reserve<std::uint8_t>(grey_len + 128);
  std::fill_n(sg + grey_len, 128, 0);
  s.ps = scratch.ps.reserve<std::uint32_t>(stride * s.sh);
  s.pq = scratch.pq.reserve<std::uint32_t>(stride * s.sh);
  s.g = sg;
  run_parallel(threads, [&](unsigned t) {
    const std::uint32_t r0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.sh) * t / threads);
    const std::uint32_t r1 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.sh) * (t + 1) / threads);
    if (r0 >= r1) return;
    // Row by row: each grey row is still in the cache for its sums.
    for (std::uint32_t r = r0; r < r1; ++r) {
      std::uint8_t* grey = sg + static_cast<std::size_t>(r) * s.sw;
      const std::uint8_t* px = screen.data + r * screen.stride;
      (screen.bgrx ? s.k->grey_bgrx : s.k->grey_rgba)(px, s.sw, grey);
      s.k->prefix_row(grey, s.sw, s.ps + r * stride, s.pq + r * stride);
    }
  });
}

// Large templates: the block bound of every window first, then exact
// scores, best bounds first, of the windows it leaves in play; where it
// leaves too many (text, a fine texture) the transform does it instead.
// The bounds come in two levels: a coarse grid for every window, then,
// once the windows of the highest coarse bounds are scored (a match among
// them raises the target for all the others), a fine grid only where a
// window is still in reach.
class BoundsSearch {
 public:
  BoundsSearch(Shared& s, const std::vector<std::uint8_t>& tg, bool forced, unsigned threads, ScreenScratch& scratch,
               Found& found)
      : s_(s), tg_(tg), forced_(forced), threads_(threads), scratch_(scratch), found_(found) {}

  // Whether it searched every window; false leaves them to the rows' search.
  bool run() {
    // Forced (in tests), small templates get small blocks too.
    const std::uint32_t side =
        forced_ && std::min(s_.tw, s_.th) < 96 ? std::max<std::uint32_t>(2, std::min(s_.tw, s_.th) / 8) : 24;
    gx_ = std::clamp<std::uint32_t>(s_.tw / side, 1, 6);
    gy_ = grid_rows(s_.tw, s_.th, std::clamp<std::uint32_t>(s_.th / side, 1, 6));
    const std::uint32_t cx = (gx_ + 2) / 3, cy = std::min(gy_, grid_rows(s_.tw, s_.th, (gy_ + 2) / 3));
    if (!((forced_ || gx_ * gy_ >= 4) && make_grid(s_, tg_, gx_, gy_, grid_))) return false;
    // One level where the coarse blocks would be too large for their sums.
    const bool two_levels = cx * cy < gx_ * gy_ && make_grid(s_, tg_, cx, cy, coarse_);
    u_ = scratch_.bounds.reserve<float>(static_cast<std::size_t>(s_.nx) * s_.ny);
    row_top_.resize(s_.ny);
    parts_ = std::min<std::uint32_t>(s_.ny, threads_);
    // Each exact score costs some rows' products and a scattered read.
    exact_cost_ = std::max(48.0, static_cast<double>(s_.n) / 6.0) * 4.0;
    fft_cost_ = static_cast<double>(s_.sw) * s_.sh * 900.0;
    // A fine bound costs a few products per block and window.
    fine_cost_ = 3.0 * gx_ * gy_;
    const double inf = std::numeric_limits<double>::infinity();
    // Each pass gives up once its windows in play would cost more than the
    // transform: the fine one by their exact scores, the coarse one by the
    // fine bounds they would take.
    BoundWatch first_watch, fine_watch;
    fine_watch.limit = forced_ ? inf : 1.5 * fft_cost_ / exact_cost_;
    first_watch.limit = forced_ ? inf : two_levels ? 1.5 * fft_cost_ / fine_cost_ : fine_watch.limit;
    // Weighed before any pass: a whole coarse pass costs about as much as
    // the transform on a busy screen. A template that is there then takes
    // the transform too where the rows leave too many windows in play.
    if (!forced_) guess_at_smaller_size(s_, tg_, threads_, found_[0]);
    bool go_on = forced_ || sample_says_bounds();
    if (go_on) go_on = bound_all(two_levels ? coarse_ : grid_, false, first_watch);
    if (go_on && two_levels) {
      score_tops();
      go_on = bound_all(grid_, true, fine_watch);
    }
    if (!go_on) return false;
    score_tops();
    const double target = std::max(s_.threshold, s_.best.load(std::memory_order_relaxed)) - kPruneMargin;
    const double left = static_cast<double>(windows_in_reach(target));
    if (left < 4.0 * s_.nx) {
      score_each(target);
      return true;
    }
    if (forced_ || left * exact_cost_ < fft_cost_) {
      search_rows_in_reach();
      return true;
    }
    return false;
  }

 private:
  // Window rows y0 .. y1 - 1 of part p of the rows.
  std::pair<std::uint32_t, std::uint32_t> part_rows(std::uint32_t p) const {
    return {static_cast<std::uint32_t>(std::uint64_t{s_.ny} * p / parts_),
            static_cast<std::uint32_t>(std::uint64_t{s_.ny} * (p + 1) / parts_)};
  }

  // Every window's bound on grid `g`; false when the pass gave up.
  bool bound_all(const BlockGrid& g, bool refine, BoundWatch& watch) {
    std::atomic<std::uint32_t> next{0};
    watch.total_rows = s_.ny;
    run_parallel(threads_, [&](unsigned t) {
      BoundScratch b(g.gy, s_.sw + 1 + 16);
      for (std::uint32_t p; (p = next.fetch_add(1)) < parts_;) {
        const auto [y0, y1] = part_rows(p);
        if (y0 < y1) bound_rows(s_, g, refine, y0, y1, b, u_, row_top_, watch, found_[t]);
      }
    });
    return !watch.give_up.load();
  }

  // The windows of the highest bounds, exactly.
  void score_tops() {
    std::vector<std::uint32_t> rows(s_.ny);
    std::iota(rows.begin(), rows.end(), 0u);
    const std::uint32_t first = std::min<std::uint32_t>(s_.ny, 32);
    std::partial_sort(rows.begin(), rows.begin() + first, rows.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return row_top_[a].first > row_top_[b].first; });
    for (std::uint32_t i = 0; i < first; ++i) {
      const std::uint32_t y = rows[i], x = row_top_[y].second;
      const double target = std::max(s_.threshold, s_.best.load(std::memory_order_relaxed)) - kPruneMargin;
      if (!(row_top_[y].first >= target)) break;
      const auto score = score_alone(s_, x, y);
      if (score && *score > s_.threshold - kTieBand && *score >= s_.best.load(std::memory_order_relaxed) - kTieBand) {
        found_[0].push_back({y, x, *score});
        raise_best(s_.best, *score);
      }
    }
  }

  // Rows spread over the whole screen say what the fine bounds leave at
  // the target so far (after an absent template on a busy screen or on
  // text so many that the passes and the scores would cost more than the
  // transform does). They come in runs of four: the block rows' sums
  // slide down a run instead of being summed afresh for every row.
  bool sample_says_bounds() {
    const std::uint32_t runs = std::min<std::uint32_t>(8, (s_.ny + 3) / 4);
    BoundWatch sample_watch;
    sample_watch.limit = std::numeric_limits<double>::infinity();
    std::atomic<std::uint32_t> next{0}, sampled{0};
    run_parallel(std::min(threads_, runs), [&](unsigned t) {
      BoundScratch b(grid_.gy, s_.sw + 1 + 16);
      for (std::uint32_t i; (i = next.fetch_add(1)) < runs;) {
        const std::uint32_t y0 = static_cast<std::uint32_t>((2 * std::uint64_t{i} + 1) * s_.ny / (2 * runs));
        const std::uint32_t y1 = std::min(s_.ny, y0 + 4);
        bound_rows(s_, grid_, false, y0, y1, b, u_, row_top_, sample_watch, found_[t]);
        sampled += y1 - y0;
      }
    });
    const double windows = static_cast<double>(s_.nx) * s_.ny;
    const double share =
        static_cast<double>(sample_watch.alive.load()) / (static_cast<double>(s_.nx) * sampled.load());
    return share * windows * (exact_cost_ + fine_cost_) < fft_cost_;
  }

  // The windows whose bound reaches `target`.
  std::uint64_t windows_in_reach(double target) {
    std::vector<std::uint64_t> alive(threads_, 0);
    std::atomic<std::uint32_t> next{0};
    run_parallel(threads_, [&](unsigned t) {
      for (std::uint32_t p; (p = next.fetch_add(1)) < parts_;) {
        const auto [y0, y1] = part_rows(p);
        std::uint64_t count = 0;
        for (std::uint32_t y = y0; y < y1; ++y) {
          if (!(row_top_[y].first >= target)) continue;
          const float* row = u_ + std::size_t{y} * s_.nx;
          for (std::uint32_t x = 0; x < s_.nx; ++x) count += row[x] >= target;
        }
        alive[t] += count;
      }
    });
    return std::accumulate(alive.begin(), alive.end(), std::uint64_t{0});
  }

  // Few left: each on its own, without the window rows' running sums.
  void score_each(double target) {
    std::atomic<std::uint32_t> next{0};
    run_parallel(threads_, [&](unsigned t) {
      for (std::uint32_t p; (p = next.fetch_add(1)) < parts_;) {
        const auto [y0, y1] = part_rows(p);
        for (std::uint32_t y = y0; y < y1; ++y) {
          const float* row = u_ + std::size_t{y} * s_.nx;
          for (std::uint32_t x = 0; x < s_.nx && row_top_[y].first >= target; ++x) {
            const double now = std::max(s_.threshold, s_.best.load(std::memory_order_relaxed)) - kPruneMargin;
            if (!(row[x] >= now)) continue;
            const auto score = score_alone(s_, x, y);
            if (score && *score > s_.threshold - kTieBand &&
                *score >= s_.best.load(std::memory_order_relaxed) - kTieBand) {
              found_[t].push_back({y, x, *score});
              raise_best(s_.best, *score);
            }
          }
        }
      }
    });
  }

  // Many left: the rows' running sums, only the windows in reach scored.
  void search_rows_in_reach() {
    const std::vector<std::uint64_t> zeros(s_.nx + 8, 0);
    const std::uint32_t bands = std::min<std::uint32_t>(s_.ny, threads_ == 1 ? 1 : threads_ * 3);
    std::atomic<std::uint32_t> next_band{0};
    run_parallel(threads_, [&](unsigned t) {
      RowScratch rs(s_.nx);
      for (std::uint32_t b; (b = next_band.fetch_add(1)) < bands;) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{s_.ny} * b / bands);
        const std::uint32_t y1 = static_cast<std::uint32_t>(std::uint64_t{s_.ny} * (b + 1) / bands);
        if (y0 < y1) search_rows_bounded(s_, y0, y1, rs, found_[t], u_, row_top_, zeros);
      }
    });
  }

  Shared& s_;
  const std::vector<std::uint8_t>& tg_;
  const bool forced_;
  const unsigned threads_;
  ScreenScratch& scratch_;
  Found& found_;
  std::uint32_t gx_ = 0, gy_ = 0;
  BlockGrid coarse_, grid_;
  float* u_ = nullptr;
  RowTops row_top_;
  std::uint32_t parts_ = 0;
  double exact_cost_ = 0, fft_cost_ = 0, fine_cost_ = 0;
};

// Every window, in bands of window rows handed out on demand: by running
// sums, or with `fft` (large templates) from every window's sums at once in
// the frequency domain. A band starts its running sums afresh (a pass per
// template row), so bands are kept a good deal taller than the template;
// the frequency-domain search costs about the same on every row: one band
// per thread.
void search_every_row(Shared& s, const std::vector<std::uint8_t>& tg, bool fft, unsigned threads,
                      ScreenScratch& scratch, Found& found) {
  const float* corr = nullptr;
  double corr_bound = 0;
  if (fft) {
    float* corr_out = scratch.corr.reserve<float>(static_cast<std::size_t>(s.nx) * s.ny);
    const detail::Parallel parallel = [&](const std::function<void(unsigned)>& fn) { run_parallel(threads, fn); };
    if (detail::fft_correlate(s.g, s.sw, s.sh, tg.data(), s.tw, s.th, s.literal.mean, parallel, corr_out, &corr_bound))
      corr = corr_out;
  }
  const std::uint32_t bands = std::min<std::uint32_t>(s.ny, threads == 1 || corr ? threads : threads * 3);
  std::atomic<std::uint32_t> next_band{0};
  if (bands > 0)
    run_parallel(threads, [&](unsigned t) {
      RowScratch rows(s.nx);
      for (std::uint32_t b; (b = next_band.fetch_add(1)) < bands;) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.ny) * b / bands);
        const std::uint32_t y1 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.ny) * (b + 1) / bands);
        if (y0 >= y1) continue;
        if (corr) {
          search_rows_fft(s, y0, y1, rows, found[t], corr, corr_bound);
        } else {
          search_rows(s, y0, y1, rows, found[t]);
        }
      }
    });
}

// The candidates merged in row order, the literal arithmetic settling the
// near-ties: the best window's centre above the threshold.
std::optional<MatchPoint> best_found(const Shared& s, Found& found, double threshold) {
  std::vector<Candidate> all;
  for (auto& f : found) all.insert(all.end(), f.begin(), f.end());
  if (all.empty()) return std::nullopt;
  double top = -std::numeric_limits<double>::infinity();
  for (const auto& c : all) top = std::max(top, c.score);
  std::erase_if(all, [&](const Candidate& c) { return c.score < top - kTieBand; });
  std::sort(all.begin(), all.end(),
            [](const Candidate& a, const Candidate& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  double best = -1.0;
  std::optional<MatchPoint> result;
  for (const auto& c : all) {
    const auto score = detail::literal_window_score(s.g, s.sw, c.x, c.y, s.literal);
    if (score && *score > threshold && *score > best) {
      best = *score;
      result = MatchPoint{c.x + s.tw / 2, c.y + s.th / 2};
    }
  }
  return result;
}

// `guess`: the search is guess_at_smaller_size's.
std::optional<MatchPoint> search_on(const MatchOptions& options, const PixelView& screen,
                                    std::span<const std::uint8_t> templ, std::uint32_t templ_width,
                                    std::uint32_t templ_height, double threshold, bool guess) {
  const std::uint32_t screen_width = screen.width, screen_height = screen.height;
  if (screen.data == nullptr || screen.stride < static_cast<std::size_t>(screen_width) * 4) return std::nullopt;
  if (!detail::usable_inputs(static_cast<std::size_t>(screen_width) * screen_height * 4, screen_width, screen_height,
                             templ.size(), templ_width, templ_height))
    return std::nullopt;
  if (std::isnan(threshold)) return std::nullopt;  // no score exceeds it
  const std::uint64_t n = static_cast<std::uint64_t>(templ_width) * templ_height;
  if (screen_width >= 65536 || n >= (std::uint64_t{1} << 23))
    return search_literally(screen, templ, templ_width, templ_height, threshold);

  Shared s;
  s.sw = screen_width;
  s.sh = screen_height;
  s.tw = templ_width;
  s.th = templ_height;
  s.nx = screen_width - templ_width + 1;
  s.ny = screen_height - templ_height + 1;
  s.threshold = threshold;
  s.k = &detail::kernels();

  const auto tg = to_grayscale(templ, templ_width, templ_height);
  if (tg.empty()) return std::nullopt;
  s.literal = detail::grey_template_stats(tg.data(), templ_width, templ_height);
  if (std::sqrt(s.literal.energy) < 1e-6) return std::nullopt;
  prepare_template(s, tg);

  const unsigned threads = std::clamp(std::min(options.threads, s.ny), 1u, 64u);
  ScreenScratch& scratch = guess ? core::thread_own<QuarterScratch>() : core::thread_own<ScreenScratch>();
  prepare_screen(s, screen, scratch, threads);

  Found found(threads);
  const bool large = options.method == MatchOptions::Method::Automatic && detail::fft_pays_off(s.sw, s.sh, s.tw, s.th);
  const bool forced = options.method == MatchOptions::Method::Bounds;
  const bool searched = (large || forced) && BoundsSearch(s, tg, forced, threads, scratch, found).run();
  if (!searched) search_every_row(s, tg, options.method == MatchOptions::Method::Fft || large, threads, scratch, found);
  return best_found(s, found, threshold);
}

}  // namespace

}  // namespace detail

std::optional<MatchPoint> find_template(std::span<const std::uint8_t> screen, std::uint32_t screen_width,
                                        std::uint32_t screen_height, std::span<const std::uint8_t> templ,
                                        std::uint32_t templ_width, std::uint32_t templ_height, double threshold) {
  detail::MatchOptions options;
  options.threads = detail::default_threads(screen_width, screen_height, templ_width, templ_height);
  return detail::find_template_on(options, screen, screen_width, screen_height, templ, templ_width, templ_height,
                                  threshold);
}

std::optional<MatchPoint> find_template(const PixelView& screen, const RgbaImage& templ, double threshold) {
  detail::MatchOptions options;
  options.threads = detail::default_threads(screen.width, screen.height, templ.width, templ.height);
  return detail::find_template_on(options, screen, templ.rgba, templ.width, templ.height, threshold);
}

}  // namespace velistra::engine
