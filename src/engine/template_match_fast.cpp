// The production template search. It gives the literal search's point while
// doing far less work:
// - row prefix sums give every window's sum, sum of squares and the flat-window
//   test in constant time, exactly in integers;
// - the correlation is an exact integer sum of window times template, taken
//   row by row in order of the template's row energy, with a Cauchy-Schwarz
//   bound on the rows not yet taken that drops a window as soon as it cannot
//   beat the threshold or the best score seen so far;
// - window rows are shared out over threads; results are merged in row order;
// - windows within a hair of the best are scored again with the literal
//   arithmetic, so ties and last-bit differences resolve exactly as the
//   literal search resolves them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/template_match.h"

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
  // Row prefix sums of g and g*g, stride sw + 1; left uninitialised so that
  // the threads that fill them also take their page faults.
  std::unique_ptr<std::uint32_t[]> ps, pq;
  // Template.
  std::uint32_t tw = 0, th = 0;
  std::uint32_t tstride = 0;           // padded row length of `tsigned`
  std::vector<std::int8_t> tsigned;    // t - 128, rows padded with zeros
  std::vector<std::uint32_t> order;    // template rows, highest energy first
  std::vector<std::int64_t> st_done;   // template sum over the first k rows of `order`
  std::vector<std::int64_t> qt_done;   // likewise for squares
  std::vector<double> rest_energy;     // n_R * Q_R - S_R^2 of the rows after the first k
  std::vector<std::uint32_t> checkpoints;
  std::int64_t n = 0, st = 0, qt = 0;
  double et = 0;  // n * Qt - St^2
  detail::GreyTemplate literal;
  double threshold = 0;
  std::atomic<double> best{-std::numeric_limits<double>::infinity()};
  detail::DotKernel dot = nullptr;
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

inline std::uint32_t row_sum(const std::unique_ptr<std::uint32_t[]>& p, std::size_t stride, std::uint32_t row,
                             std::uint32_t x0, std::uint32_t x1) {
  const std::uint32_t* r = p.get() + static_cast<std::size_t>(row) * stride;
  return r[x1] - r[x0];
}

// Whether the window's upper part (the rows above the middle row and the
// middle row up to its middle column) is flat enough to be skipped.
bool upper_part_flat(const Shared& s, std::uint32_t x, std::uint32_t y, std::uint64_t sw_sum,
                     std::uint64_t sr, std::uint64_t qr, std::uint64_t k) {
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
  const i128 exact = nn * static_cast<i128>(qr) - 2 * static_cast<i128>(s.n) * sw_sum * sr +
                     static_cast<i128>(k) * sw_sum * sw_sum;
  const double diff = static_cast<double>(exact - nn) / static_cast<double>(nn);
  const double edge = 1e-6 + 2e-11 * static_cast<double>(k);
  if (diff < -edge) return true;
  if (diff > edge) return false;
  return !detail::literal_window_score(s.g, s.sw, x, y, s.literal).has_value();
}

// Exact score of one window, or nothing when a bound shows it cannot matter.
std::optional<double> score_window(const Shared& s, std::uint32_t x, std::uint32_t y, std::uint64_t sw_sum,
                                   std::uint64_t qw_sum) {
  const double n = static_cast<double>(s.n);
  const i128 ew_exact = static_cast<i128>(s.n) * qw_sum - static_cast<i128>(sw_sum) * sw_sum;
  const double ew = static_cast<double>(ew_exact);
  const double denom = std::sqrt(ew * s.et);
  const double swst = static_cast<double>(sw_sum) * static_cast<double>(s.st);
  const std::size_t stride = s.sw + 1;
  const std::uint8_t* base = s.g + static_cast<std::size_t>(y) * s.sw + x;
  std::int64_t partial = 0;  // sum of w * (t - 128) over the rows taken
  std::int64_t sc = 0, qc = 0;
  std::uint32_t taken = 0;
  // Rows between checkpoints go through the kernel in one call.
  for (std::uint32_t cp : s.checkpoints) {
    partial += s.dot(base, s.sw, s.tsigned.data(), s.tstride, s.tw, s.order.data() + taken, cp - taken);
    for (; taken < cp; ++taken) {
      const std::uint32_t row = y + s.order[taken];
      sc += row_sum(s.ps, stride, row, x, x + s.tw);
      qc += row_sum(s.pq, stride, row, x, x + s.tw);
    }
    if (taken == s.th) break;
    const double target =
        std::max(s.threshold, s.best.load(std::memory_order_relaxed)) - kPruneMargin;
    const std::int64_t nr = static_cast<std::int64_t>(s.th - taken) * s.tw;
    const std::int64_t srw = static_cast<std::int64_t>(sw_sum) - sc;
    const std::int64_t qrw = static_cast<std::int64_t>(qw_sum) - qc;
    const double erw = static_cast<double>(static_cast<i128>(nr) * qrw - static_cast<i128>(srw) * srw);
    const double srt = static_cast<double>(s.st - s.st_done[taken]);
    const double pc = static_cast<double>(partial) + 128.0 * static_cast<double>(sc);
    const double rest = (static_cast<double>(srw) * srt + std::sqrt(std::max(erw, 0.0) * s.rest_energy[taken])) /
                        static_cast<double>(nr);
    const double ub = n * (pc + rest) - swst;
    const double slack = 1e-12 * (n * (std::abs(pc) + std::abs(rest)) + std::abs(swst));
    if (ub + slack < target * denom) return std::nullopt;
  }
  const i128 swt = static_cast<i128>(partial) + 128 * static_cast<i128>(sw_sum);
  const i128 num = static_cast<i128>(s.n) * swt - static_cast<i128>(sw_sum) * s.st;
  return static_cast<double>(num) / denom;
}

void search_rows(Shared& s, std::uint32_t y0, std::uint32_t y1, std::vector<Candidate>& out) {
  const std::uint32_t nx = s.nx, tw = s.tw, th = s.th;
  const std::uint32_t mid_row = th / 2, mid_col = tw / 2;
  const std::uint64_t k = static_cast<std::uint64_t>(mid_row) * tw + mid_col + 1;
  const std::size_t stride = s.sw + 1;
  std::vector<std::uint64_t> vs(nx, 0), vq(nx, 0), us(nx, 0), uq(nx, 0);
  auto add_row = [&](std::vector<std::uint64_t>& a, std::vector<std::uint64_t>& b, std::uint32_t row, bool sub) {
    const std::uint32_t* rs = s.ps.get() + static_cast<std::size_t>(row) * stride;
    const std::uint32_t* rq = s.pq.get() + static_cast<std::size_t>(row) * stride;
    std::uint64_t* pa = a.data();
    std::uint64_t* pb = b.data();
    if (sub) {
      for (std::uint32_t x = 0; x < nx; ++x) {
        pa[x] -= rs[x + tw] - rs[x];
        pb[x] -= rq[x + tw] - rq[x];
      }
    } else {
      for (std::uint32_t x = 0; x < nx; ++x) {
        pa[x] += rs[x + tw] - rs[x];
        pb[x] += rq[x + tw] - rq[x];
      }
    }
  };
  for (std::uint32_t j = 0; j < th; ++j) add_row(vs, vq, y0 + j, false);
  for (std::uint32_t j = 0; j < mid_row; ++j) add_row(us, uq, y0 + j, false);
  for (std::uint32_t y = y0; y < y1; ++y) {
    if (y > y0) {
      add_row(vs, vq, y - 1, true);
      add_row(vs, vq, y - 1 + th, false);
      if (mid_row > 0) {
        add_row(us, uq, y - 1, true);
        add_row(us, uq, y - 1 + mid_row, false);
      }
    }
    const std::uint32_t* ms = s.ps.get() + static_cast<std::size_t>(y + mid_row) * stride;
    const std::uint32_t* mq = s.pq.get() + static_cast<std::size_t>(y + mid_row) * stride;
    for (std::uint32_t x = 0; x < nx; ++x) {
      const std::uint64_t sr = us[x] + (ms[x + mid_col + 1] - ms[x]);
      const std::uint64_t qr = uq[x] + (mq[x + mid_col + 1] - mq[x]);
      if (upper_part_flat(s, x, y, vs[x], sr, qr, k)) continue;
      const auto score = score_window(s, x, y, vs[x], vq[x]);
      if (!score) continue;
      const double best = s.best.load(std::memory_order_relaxed);
      if (*score > s.threshold - kTieBand && *score >= best - kTieBand) {
        out.push_back({y, x, *score});
        raise_best(s.best, *score);
      }
    }
  }
}

template <class Fn>
void run_parallel(unsigned threads, Fn&& fn) {
  if (threads <= 1) {
    fn(0u);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back([&fn, t] { fn(t); });
  fn(0u);
  for (auto& th : pool) th.join();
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
  s.n = static_cast<std::int64_t>(tw) * th;
  s.et = static_cast<double>(static_cast<i128>(s.n) * s.qt - static_cast<i128>(s.st) * s.st);
  s.order.resize(th);
  std::iota(s.order.begin(), s.order.end(), 0u);
  std::stable_sort(s.order.begin(), s.order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return energy[a] > energy[b]; });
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
  // Bounds are checked after a growing number of rows; the int32 lanes of the
  // kernel are emptied at each checkpoint, so no chunk may overflow them.
  const std::uint32_t max_chunk = std::max<std::uint32_t>(1, 8000 / (s.tstride / 64));
  std::uint32_t k = 1;
  while (k < th) {
    s.checkpoints.push_back(k);
    const std::uint32_t step = std::min(max_chunk, std::max<std::uint32_t>(1, k / 2));
    k += step;
  }
  s.checkpoints.push_back(th);
}

}  // namespace

namespace detail {

std::optional<MatchPoint> find_template_on(const MatchOptions& options, std::span<const std::uint8_t> screen,
                                           std::uint32_t screen_width, std::uint32_t screen_height,
                                           std::span<const std::uint8_t> templ, std::uint32_t templ_width,
                                           std::uint32_t templ_height, double threshold) {
  if (!detail::usable_inputs(screen.size(), screen_width, screen_height, templ.size(), templ_width,
                             templ_height))
    return std::nullopt;
  if (std::isnan(threshold)) return std::nullopt;  // no score exceeds it
  const std::uint64_t n = static_cast<std::uint64_t>(templ_width) * templ_height;
  // Sizes beyond the 32-bit sums used below take the literal path.
  if (screen_width >= 65536 || n >= (std::uint64_t{1} << 24))
    return find_template_reference(screen, screen_width, screen_height, templ, templ_width, templ_height,
                                   threshold);

  Shared s;
  s.sw = screen_width;
  s.sh = screen_height;
  s.tw = templ_width;
  s.th = templ_height;
  s.nx = screen_width - templ_width + 1;
  s.ny = screen_height - templ_height + 1;
  s.threshold = threshold;
  s.dot = options.portable_kernel ? detail::portable_dot_kernel() : detail::select_dot_kernel();

  const auto tg = to_grayscale(templ, templ_width, templ_height);
  if (tg.empty()) return std::nullopt;
  s.literal = detail::grey_template_stats(tg.data(), templ_width, templ_height);
  if (std::sqrt(s.literal.energy) < 1e-6) return std::nullopt;
  prepare_template(s, tg);

  const unsigned threads = std::clamp(std::min(options.threads, s.ny), 1u, 64u);

  // Grey screen and row prefix sums, rows shared out over the threads.
  std::unique_ptr<std::uint8_t[]> sg(new std::uint8_t[static_cast<std::size_t>(s.sw) * s.sh]);
  const std::size_t stride = s.sw + 1;
  s.ps.reset(new std::uint32_t[stride * s.sh]);
  s.pq.reset(new std::uint32_t[stride * s.sh]);
  s.g = sg.get();
  run_parallel(threads, [&](unsigned t) {
    const std::uint32_t r0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.sh) * t / threads);
    const std::uint32_t r1 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.sh) * (t + 1) / threads);
    if (r0 >= r1) return;
    const std::size_t off = static_cast<std::size_t>(r0) * s.sw;
    const std::size_t len = static_cast<std::size_t>(r1 - r0) * s.sw;
    detail::grey_rows(screen.data() + off * 4, len, sg.get() + off);
    for (std::uint32_t r = r0; r < r1; ++r) {
      const std::uint8_t* row = sg.get() + static_cast<std::size_t>(r) * s.sw;
      std::uint32_t* prs = s.ps.get() + r * stride;
      std::uint32_t* prq = s.pq.get() + r * stride;
      std::uint32_t a = 0, b = 0;
      prs[0] = 0;
      prq[0] = 0;
      for (std::uint32_t x = 0; x < s.sw; ++x) {
        a += row[x];
        b += static_cast<std::uint32_t>(row[x]) * row[x];
        prs[x + 1] = a;
        prq[x + 1] = b;
      }
    }
  });

  // Window rows in bands, handed out on demand; a band starts its running
  // sums afresh, so bands are kept a good deal taller than the template.
  const std::uint32_t bands = std::min<std::uint32_t>(s.ny, threads == 1 ? 1 : threads * 3);
  std::atomic<std::uint32_t> next_band{0};
  std::vector<std::vector<Candidate>> found(threads);
  run_parallel(threads, [&](unsigned t) {
    for (std::uint32_t b; (b = next_band.fetch_add(1)) < bands;) {
      const std::uint32_t y0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.ny) * b / bands);
      const std::uint32_t y1 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.ny) * (b + 1) / bands);
      if (y0 < y1) search_rows(s, y0, y1, found[t]);
    }
  });

  // Merge in row order and let the literal arithmetic settle the near-ties.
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
      result = MatchPoint{c.x + templ_width / 2, c.y + templ_height / 2};
    }
  }
  return result;
}

}  // namespace detail

std::optional<MatchPoint> find_template(std::span<const std::uint8_t> screen, std::uint32_t screen_width,
                                        std::uint32_t screen_height, std::span<const std::uint8_t> templ,
                                        std::uint32_t templ_width, std::uint32_t templ_height,
                                        double threshold) {
  // Small searches are not worth starting threads for.
  const double work = (static_cast<double>(screen_width) * screen_height) * templ_width * templ_height;
  detail::MatchOptions options;
  options.threads = work < 4e6 ? 1u : std::max(1u, std::thread::hardware_concurrency());
  return detail::find_template_on(options, screen, screen_width, screen_height, templ,
                                  templ_width, templ_height, threshold);
}

}  // namespace velistra::engine
