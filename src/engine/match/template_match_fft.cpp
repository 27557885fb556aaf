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

// GCC 12 flags the intrinsics headers' own "__Y = __Y" placeholders at -O3.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

namespace velistra::engine::detail {

#include "engine/match/template_match_fft_stages.inc"

void fft_stages_portable(const FftStagesView& plan, double* re, double* im, double* tr, double* ti) {
  run_stages(plan, re, im, tr, ti);
}

namespace {

constexpr std::size_t L = kFftLanes;

bool has_avx512f() {
  static const bool ok = kVectorKernels && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                         __builtin_cpu_supports("avx512vl");
  return ok;
}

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

void transform(const Plan& plan, double* re, double* im, double* tr, double* ti) {
  if (has_avx512f()) {
    fft_stages_avx512(plan.view(), re, im, tr, ti);
  } else {
    fft_stages_portable(plan.view(), re, im, tr, ti);
  }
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

// The passes that move data between the transforms, built for several
// instruction sets (plain loops over raw arrays, so that nothing built for
// one processor stands in for another's).
#define VELISTRA_AVX512F __attribute__((target("avx512f")))

// Columns a0 .. a0 + L - 1 and b0 = a0 + L .. of the screen, less 128, as
// the real and imaginary lanes of one column transform; zero outside
// `rows` x `cols`. Gives the sum of the squared values.
VELISTRA_CLONES std::int64_t screen_columns(const std::uint8_t* g, std::size_t sw, std::size_t a0, std::size_t rows,
                                            std::size_t cols, std::size_t hp, double* re, double* im) {
  std::int64_t l2 = 0;
  const std::size_t b0 = a0 + L;
  for (std::size_t y = 0; y < hp; ++y) {
    const std::uint8_t* row = g + y * sw;
    if (y < rows && b0 + L <= cols) {
      for (std::size_t l = 0; l < L; ++l) {
        const int a = static_cast<int>(row[a0 + l]) - 128, b = static_cast<int>(row[b0 + l]) - 128;
        re[y * L + l] = a;
        im[y * L + l] = b;
        l2 += a * a + b * b;
      }
      continue;
    }
    for (std::size_t l = 0; l < L; ++l) {
      const int a = y < rows && a0 + l < cols ? static_cast<int>(row[a0 + l]) - 128 : 0;
      const int b = y < rows && b0 + l < cols ? static_cast<int>(row[b0 + l]) - 128 : 0;
      re[y * L + l] = a;
      im[y * L + l] = b;
      l2 += a * a + b * b;
    }
  }
  return l2;
}

// The two real columns' spectra from their joint transform z, rows 0 .. k_rows - 1.
VELISTRA_CLONES void split_columns(std::size_t hp, std::size_t k_rows, const double* zr, const double* zi, double* fr,
                                   double* fi, std::size_t wp, std::size_t a0) {
  for (std::size_t k = 0; k < k_rows; ++k) {
    const std::size_t nk = (hp - k) % hp;
    double* ar = fr + k * wp + a0;
    double* ai = fi + k * wp + a0;
    for (std::size_t l = 0; l < L; ++l) {
      const double zkr = zr[k * L + l], zki = zi[k * L + l];
      const double znr = zr[nk * L + l], zni = zi[nk * L + l];
      ar[l] = 0.5 * (zkr + znr);
      ai[l] = 0.5 * (zki - zni);
      ar[L + l] = 0.5 * (zki + zni);
      ai[L + l] = 0.5 * (znr - zkr);
    }
  }
}

// conj(S * conj(T)) = conj(S) * T, lane by lane, in place in (re, im).
VELISTRA_CLONES void multiply_spectra(std::size_t n, double* re, double* im, const double* tre, const double* tim) {
  for (std::size_t i = 0; i < n; ++i) {
    const double sr = re[i], si = im[i];
    re[i] = sr * tre[i] + si * tim[i];
    im[i] = sr * tim[i] - si * tre[i];
  }
}

// Both halves of the column spectra a0 .. a0 + 2L - 1 (the missing one from
// its mirror) as one conjugated complex column, for the inverse through the
// forward transform.
VELISTRA_CLONES void join_columns(std::size_t hp, std::size_t k_rows, const double* fr, const double* fi,
                                  std::size_t wp, std::size_t a0, double* zr, double* zi) {
  for (std::size_t k = 0; k < hp; ++k) {
    const bool mirrored = k >= k_rows;
    const std::size_t j = mirrored ? hp - k : k;
    const double* ar = fr + j * wp + a0;
    const double* ai = fi + j * wp + a0;
    const double sign = mirrored ? -1.0 : 1.0;
    for (std::size_t l = 0; l < L; ++l) {
      const double Ar = ar[l], Ai = sign * ai[l];
      const double Br = ar[L + l], Bi = sign * ai[L + l];
      zr[k * L + l] = Ar - Bi;
      zi[k * L + l] = -(Ai + Br);
    }
  }
}

// The two real columns of the inverse, scaled, into the window sums.
VELISTRA_CLONES void store_columns(std::size_t ny, std::size_t nx, std::size_t a0, const double* zr, const double* zi,
                                   double scale, float* out) {
  const std::size_t b0 = a0 + L;
  for (std::size_t y = 0; y < ny; ++y) {
    float* row = out + y * nx;
    if (b0 + L <= nx) {
      for (std::size_t l = 0; l < L; ++l) {
        row[a0 + l] = static_cast<float>(zr[y * L + l] * scale);
        row[b0 + l] = static_cast<float>(-zi[y * L + l] * scale);
      }
      continue;
    }
    for (std::size_t l = 0; l < L; ++l) {
      if (a0 + l < nx) row[a0 + l] = static_cast<float>(zr[y * L + l] * scale);
      if (b0 + l < nx) row[b0 + l] = static_cast<float>(-zi[y * L + l] * scale);
    }
  }
}

// Eight vectors of eight doubles transposed in place.
VELISTRA_AVX512F inline void transpose8(__m512d& r0, __m512d& r1, __m512d& r2, __m512d& r3, __m512d& r4, __m512d& r5,
                                        __m512d& r6, __m512d& r7) {
  const __m512d t0 = _mm512_unpacklo_pd(r0, r1), t1 = _mm512_unpackhi_pd(r0, r1);
  const __m512d t2 = _mm512_unpacklo_pd(r2, r3), t3 = _mm512_unpackhi_pd(r2, r3);
  const __m512d t4 = _mm512_unpacklo_pd(r4, r5), t5 = _mm512_unpackhi_pd(r4, r5);
  const __m512d t6 = _mm512_unpacklo_pd(r6, r7), t7 = _mm512_unpackhi_pd(r6, r7);
  const __m512i lo = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0), hi = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
  const __m512d u0 = _mm512_permutex2var_pd(t0, lo, t2), u1 = _mm512_permutex2var_pd(t0, hi, t2);
  const __m512d u2 = _mm512_permutex2var_pd(t1, lo, t3), u3 = _mm512_permutex2var_pd(t1, hi, t3);
  const __m512d v0 = _mm512_permutex2var_pd(t4, lo, t6), v1 = _mm512_permutex2var_pd(t4, hi, t6);
  const __m512d v2 = _mm512_permutex2var_pd(t5, lo, t7), v3 = _mm512_permutex2var_pd(t5, hi, t7);
  const __m512i first = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0),
                second = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
  r0 = _mm512_permutex2var_pd(u0, first, v0);
  r4 = _mm512_permutex2var_pd(u0, second, v0);
  r2 = _mm512_permutex2var_pd(u1, first, v1);
  r6 = _mm512_permutex2var_pd(u1, second, v1);
  r1 = _mm512_permutex2var_pd(u2, first, v2);
  r5 = _mm512_permutex2var_pd(u2, second, v2);
  r3 = _mm512_permutex2var_pd(u3, first, v3);
  r7 = _mm512_permutex2var_pd(u3, second, v3);
}

// lanes[u * L + l] = rows[l * stride + u] for l < live and u < cols, else
// zero, for u < n (cols and n multiples of L).
VELISTRA_AVX512F void to_lanes_avx512(const double* rows, std::size_t stride, std::size_t live, std::size_t cols,
                                      std::size_t n, double* lanes) {
  const __m512d zero = _mm512_setzero_pd();
  for (std::size_t u0 = 0; u0 < n; u0 += L) {
    if (u0 >= cols) {
      for (std::size_t j = 0; j < L; ++j) _mm512_storeu_pd(lanes + (u0 + j) * L, zero);
      continue;
    }
    __m512d r[L];
    for (std::size_t l = 0; l < L; ++l) r[l] = l < live ? _mm512_loadu_pd(rows + l * stride + u0) : zero;
    __m512d r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4], r5 = r[5], r6 = r[6], r7 = r[7];
    transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
    double* d = lanes + u0 * L;
    _mm512_storeu_pd(d, r0);
    _mm512_storeu_pd(d + L, r1);
    _mm512_storeu_pd(d + 2 * L, r2);
    _mm512_storeu_pd(d + 3 * L, r3);
    _mm512_storeu_pd(d + 4 * L, r4);
    _mm512_storeu_pd(d + 5 * L, r5);
    _mm512_storeu_pd(d + 6 * L, r6);
    _mm512_storeu_pd(d + 7 * L, r7);
  }
}

// rows[l * stride + u] = sign * lanes[u * L + l] for l < live, u < n.
VELISTRA_AVX512F void from_lanes_avx512(const double* lanes, std::size_t n, std::size_t live, double sign, double* rows,
                                        std::size_t stride) {
  const __m512d k = _mm512_set1_pd(sign);
  for (std::size_t u0 = 0; u0 < n; u0 += L) {
    const double* s = lanes + u0 * L;
    __m512d r0 = _mm512_loadu_pd(s), r1 = _mm512_loadu_pd(s + L), r2 = _mm512_loadu_pd(s + 2 * L);
    __m512d r3 = _mm512_loadu_pd(s + 3 * L), r4 = _mm512_loadu_pd(s + 4 * L), r5 = _mm512_loadu_pd(s + 5 * L);
    __m512d r6 = _mm512_loadu_pd(s + 6 * L), r7 = _mm512_loadu_pd(s + 7 * L);
    transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
    const __m512d out[L] = {r0, r1, r2, r3, r4, r5, r6, r7};
    for (std::size_t l = 0; l < live; ++l) _mm512_storeu_pd(rows + l * stride + u0, _mm512_mul_pd(out[l], k));
  }
}

void to_lanes(const double* rows, std::size_t stride, std::size_t live, std::size_t cols, std::size_t n,
              double* lanes) {
  if (has_avx512f()) return to_lanes_avx512(rows, stride, live, cols, n, lanes);
  for (std::size_t l = 0; l < L; ++l)
    for (std::size_t u = 0; u < n; ++u) lanes[u * L + l] = l < live && u < cols ? rows[l * stride + u] : 0.0;
}

void from_lanes(const double* lanes, std::size_t n, std::size_t live, double sign, double* rows, std::size_t stride) {
  if (has_avx512f()) return from_lanes_avx512(lanes, n, live, sign, rows, stride);
  for (std::size_t l = 0; l < live; ++l)
    for (std::size_t u = 0; u < n; ++u) rows[l * stride + u] = sign * lanes[u * L + l];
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
    transform(plan_h, z.re.data(), z.im.data(), z.tr.data(), z.ti.data());
    split_columns(hp, k_rows, z.re.data(), z.im.data(), buf.tr.data(), buf.ti.data(), tcols, a0);
  });

  // The screen's spectrum, times the template's conjugate, back along the
  // rows. Each column pair also gives its share of the screen's energy.
  const std::size_t screen_pairs = wp / (2 * L);
  std::vector<double> pair_l2(screen_pairs, 0.0);
  for_each_index(parallel, screen_pairs, lanes_n, [&](std::size_t pair, Lanes& z) {
    pair_l2[pair] = static_cast<double>(screen_columns(g, sw, pair * 2 * L, sh, sw, hp, z.re.data(), z.im.data()));
    transform(plan_h, z.re.data(), z.im.data(), z.tr.data(), z.ti.data());
    split_columns(hp, k_rows, z.re.data(), z.im.data(), fr, fi, wp, pair * 2 * L);
  });
  // Rows block * L .. of both: the template's row transforms done here, beside
  // the screen's, keep its spectrum out of main memory.
  for_each_index(parallel, blocks, lanes_n, [&](std::size_t block, Lanes& lanes) {
    Lanes* r = &lanes;
    const std::size_t k0 = block * L, live = std::min(L, k_rows - k0);
    to_lanes(buf.tr.data() + k0 * tcols, tcols, live, tcols, wp, r->ur.data());
    to_lanes(buf.ti.data() + k0 * tcols, tcols, live, tcols, wp, r->ui.data());
    transform(plan_w, r->ur.data(), r->ui.data(), r->tr.data(), r->ti.data());
    to_lanes(fr + k0 * wp, wp, live, wp, wp, r->re.data());
    to_lanes(fi + k0 * wp, wp, live, wp, wp, r->im.data());
    transform(plan_w, r->re.data(), r->im.data(), r->tr.data(), r->ti.data());
    // conj(S * conj(T)) = conj(S) * T, so the forward transform inverts.
    multiply_spectra(wp * L, r->re.data(), r->im.data(), r->ur.data(), r->ui.data());
    transform(plan_w, r->re.data(), r->im.data(), r->tr.data(), r->ti.data());
    from_lanes(r->re.data(), wp, live, 1.0, fr + k0 * wp, wp);
    from_lanes(r->im.data(), wp, live, -1.0, fi + k0 * wp, wp);
  });
  // Back along the columns: both halves of each column spectrum, the
  // missing one from its mirror, then the two real columns apart.
  const double scale = 1.0 / (static_cast<double>(hp) * static_cast<double>(wp));
  for_each_index(parallel, (nx + 2 * L - 1) / (2 * L), lanes_n, [&](std::size_t pair, Lanes& lanes) {
    Lanes* z = &lanes;
    const std::size_t a0 = pair * 2 * L;
    join_columns(hp, k_rows, fr, fi, wp, a0, z->re.data(), z->im.data());
    transform(plan_h, z->re.data(), z->im.data(), z->tr.data(), z->ti.data());
    store_columns(ny, nx, a0, z->re.data(), z->im.data(), scale, out);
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
