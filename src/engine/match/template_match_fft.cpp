// The template search's correlation in the frequency domain, in double
// precision: the screen (less 128) and the zero-mean template are
// transformed, multiplied and transformed back. Two real columns travel as
// one complex column, and of the column spectra only the half that the
// other half mirrors is kept. The error bound is the usual one for
// floating-point FFT convolution with a wide safety factor; the search
// scores exactly every window the bound cannot rule out.
#include "engine/match/template_match_fft.h"

#include "core/thread_own.h"
#include "engine/match/template_match.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

namespace velistra::engine::detail {

namespace {

constexpr std::size_t L = kFftLanes;

struct Plan {
  std::size_t n = 0;
  std::vector<FftStage> stages;
  std::vector<double> wr, wi;
  FftStagesView view() const { return {n, stages.data(), stages.size()}; }
};

Plan make_plan(std::size_t n) {
  Plan p;
  p.n = n;
  std::vector<unsigned> radices;
  std::size_t rest = n;
  while (rest % 4 == 0) radices.push_back(4), rest /= 4;
  while (rest % 2 == 0) radices.push_back(2), rest /= 2;
  while (rest % 3 == 0) radices.push_back(3), rest /= 3;
  while (rest % 5 == 0) radices.push_back(5), rest /= 5;
  std::vector<std::size_t> offsets;
  std::size_t cur = n;
  for (unsigned r : radices) {
    const std::size_t m = cur / r;
    offsets.push_back(p.wr.size());
    for (std::size_t q = 0; q < m; ++q)
      for (unsigned j = 0; j < r; ++j) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>((q * j) % cur) / static_cast<double>(cur);
        p.wr.push_back(std::cos(angle));
        p.wi.push_back(std::sin(angle));
      }
    p.stages.push_back({r, m, nullptr, nullptr});
    cur = m;
  }
  for (std::size_t i = 0; i < p.stages.size(); ++i) {
    p.stages[i].wr = p.wr.data() + offsets[i];
    p.stages[i].wi = p.wi.data() + offsets[i];
  }
  return p;
}

// Twiddles cost a sine and a cosine each: plans are kept by length.
std::shared_ptr<const Plan> cached_plan(std::size_t n) {
  static std::mutex m;
  static std::vector<std::shared_ptr<const Plan>> plans;
  std::lock_guard lock(m);
  for (const auto& p : plans)
    if (p->n == n) return p;
  if (plans.size() >= 8) plans.erase(plans.begin());  // a few screen sizes at most
  plans.push_back(std::make_shared<const Plan>(make_plan(n)));
  return plans.back();
}

bool smooth(std::size_t n) {
  for (std::size_t f : {2u, 3u, 5u})
    while (n % f == 0) n /= f;
  return n == 1;
}

std::size_t smooth_at_least(std::size_t n, std::size_t multiple) {
  std::size_t m = (n + multiple - 1) / multiple * multiple;
  while (!smooth(m)) m += multiple;
  return m;
}

// One transform's buffers, per thread.
struct Lanes {
  std::vector<double> re, im, tr, ti;
  std::vector<double> ur, ui;  // the template's row spectra beside the screen's
  explicit Lanes(std::size_t n) : re(n * L), im(n * L), tr(n * L), ti(n * L), ur(n * L), ui(n * L) {}
};

// The large buffers, kept for the next search (one search holds them at a time).
struct Buffers {
  std::mutex use;
  HugeBuffer fr, fi;           // half column spectra, K rows of wp
  std::vector<double> tr, ti;  // the template's, K rows of its own padded width
};

Buffers& shared_buffers() {
  static Buffers b;
  return b;
}

// A thread's transform buffers, kept for its next search.
Lanes& thread_lanes(std::size_t n) {
  Lanes& lanes = core::thread_own<Lanes>(std::size_t{0});
  if (lanes.re.size() < n * L) lanes = Lanes(n);
  return lanes;
}

template <class Fn>
void for_each_index(const Parallel& parallel, std::size_t count, std::size_t lanes_n, Fn&& fn) {
  std::atomic<std::size_t> next{0};
  parallel([&](unsigned) {
    Lanes& lanes = thread_lanes(lanes_n);
    for (std::size_t i; (i = next.fetch_add(1)) < count;) fn(i, lanes);
  });
}

}  // namespace

bool fft_pays_off(std::uint32_t sw, std::uint32_t sh, std::uint32_t tw, std::uint32_t th) {
  // The direct search costs about a sixth of the template per window (the
  // rows summed before the first bound); the transform a fixed amount per
  // screen pixel, measured on AVX-512 as about 900 of those products. They
  // are even at about 100 x 100 pixels on a 1920 x 1080 screen.
  const double windows = static_cast<double>(sw - tw + 1) * (sh - th + 1);
  const double direct = windows * std::max(48.0, static_cast<double>(tw) * th / 6.0);
  const double fft = static_cast<double>(sw) * sh * 900.0;
  return fft < direct;
}

bool fft_correlate(const std::uint8_t* g, std::uint32_t sw, std::uint32_t sh, const std::uint8_t* t, std::uint32_t tw,
                   std::uint32_t th, double mean, const Parallel& parallel, float* out, double* bound) {
  if (sw > 16384 || sh > 16384) return false;
  const Kernels& k = kernels();
  const std::size_t hp = smooth_at_least(sh, 2), wp = smooth_at_least(sw, 2 * L);
  const std::size_t k_rows = hp / 2 + 1;
  const std::size_t blocks = (k_rows + L - 1) / L;
  const std::size_t nx = sw - tw + 1, ny = sh - th + 1;
  const auto plan_h_owner = cached_plan(hp), plan_w_owner = cached_plan(wp);
  const Plan& plan_h = *plan_h_owner;
  const Plan& plan_w = *plan_w_owner;

  Buffers local;
  Buffers& shared = shared_buffers();
  std::unique_lock hold(shared.use, std::try_to_lock);
  Buffers& buf = hold.owns_lock() ? shared : local;
  const std::size_t template_pairs = (tw + 2 * L - 1) / (2 * L), tcols = template_pairs * 2 * L;
  buf.tr.resize(k_rows * tcols);
  buf.ti.resize(k_rows * tcols);
  const std::size_t lanes_n = std::max(hp, wp);
  double* fr = buf.fr.reserve<double>(k_rows * wp);
  double* fi = buf.fi.reserve<double>(k_rows * wp);

  // The template's column spectra, into their own narrow rows.
  std::vector<double> tz(static_cast<std::size_t>(tw) * th);
  double t_l1 = 0;
  for (std::size_t i = 0; i < tz.size(); ++i) {
    tz[i] = static_cast<double>(t[i]) - mean;
    t_l1 += std::fabs(tz[i]);
  }
  for_each_index(parallel, template_pairs, lanes_n, [&](std::size_t pair, Lanes& z) {
    const std::size_t a0 = pair * 2 * L, b0 = a0 + L;
    for (std::size_t y = 0; y < hp; ++y)
      for (std::size_t l = 0; l < L; ++l) {
        z.re[y * L + l] = y < th && a0 + l < tw ? tz[y * tw + a0 + l] : 0.0;
        z.im[y * L + l] = y < th && b0 + l < tw ? tz[y * tw + b0 + l] : 0.0;
      }
    k.fft(plan_h.view(), z.re.data(), z.im.data(), z.tr.data(), z.ti.data());
    k.split_columns(hp, k_rows, z.re.data(), z.im.data(), buf.tr.data(), buf.ti.data(), tcols, a0);
  });

  // The screen's spectrum, times the template's conjugate, back along the
  // rows. Each column pair also gives its share of the screen's energy.
  const std::size_t screen_pairs = wp / (2 * L);
  std::vector<double> pair_l2(screen_pairs, 0.0);
  for_each_index(parallel, screen_pairs, lanes_n, [&](std::size_t pair, Lanes& z) {
    pair_l2[pair] = static_cast<double>(k.screen_columns(g, sw, pair * 2 * L, sh, sw, hp, z.re.data(), z.im.data()));
    k.fft(plan_h.view(), z.re.data(), z.im.data(), z.tr.data(), z.ti.data());
    k.split_columns(hp, k_rows, z.re.data(), z.im.data(), fr, fi, wp, pair * 2 * L);
  });
  // Rows block * L .. of both: the template's row transforms done here, beside
  // the screen's, keep its spectrum out of main memory.
  for_each_index(parallel, blocks, lanes_n, [&](std::size_t block, Lanes& lanes) {
    Lanes* r = &lanes;
    const std::size_t k0 = block * L, live = std::min(L, k_rows - k0);
    k.to_lanes(buf.tr.data() + k0 * tcols, tcols, live, tcols, wp, r->ur.data());
    k.to_lanes(buf.ti.data() + k0 * tcols, tcols, live, tcols, wp, r->ui.data());
    k.fft(plan_w.view(), r->ur.data(), r->ui.data(), r->tr.data(), r->ti.data());
    k.to_lanes(fr + k0 * wp, wp, live, wp, wp, r->re.data());
    k.to_lanes(fi + k0 * wp, wp, live, wp, wp, r->im.data());
    k.fft(plan_w.view(), r->re.data(), r->im.data(), r->tr.data(), r->ti.data());
    // conj(S * conj(T)) = conj(S) * T, so the forward transform inverts.
    k.multiply_spectra(wp * L, r->re.data(), r->im.data(), r->ur.data(), r->ui.data());
    k.fft(plan_w.view(), r->re.data(), r->im.data(), r->tr.data(), r->ti.data());
    k.from_lanes(r->re.data(), wp, live, 1.0, fr + k0 * wp, wp);
    k.from_lanes(r->im.data(), wp, live, -1.0, fi + k0 * wp, wp);
  });
  // Back along the columns: both halves of each column spectrum, the
  // missing one from its mirror, then the two real columns apart.
  const double scale = 1.0 / (static_cast<double>(hp) * static_cast<double>(wp));
  for_each_index(parallel, (nx + 2 * L - 1) / (2 * L), lanes_n, [&](std::size_t pair, Lanes& lanes) {
    Lanes* z = &lanes;
    const std::size_t a0 = pair * 2 * L;
    k.join_columns(hp, k_rows, fr, fi, wp, a0, z->re.data(), z->im.data());
    k.fft(plan_h.view(), z->re.data(), z->im.data(), z->tr.data(), z->ti.data());
    k.store_columns(ny, nx, a0, z->re.data(), z->im.data(), scale, out);
  });

  double s_l2 = 0;  // exact: integers far below 2^53
  for (double v : pair_l2) s_l2 += v;
  // |error| <= c * log2(N) * u * |s|_2 * |t|_1 for FFT convolution; c = 64
  // is several times the textbook constant. The template's own rounding
  // (t - mean) adds at most 128 * 255 * n * u.
  const double u = std::ldexp(1.0, -53);
  const double levels = std::log2(static_cast<double>(hp) * static_cast<double>(wp));
  *bound = 64.0 * levels * u * std::sqrt(s_l2) * t_l1 + 128.0 * 255.0 * static_cast<double>(tz.size()) * 4.0 * u;
  return true;
}

}  // namespace velistra::engine::detail
