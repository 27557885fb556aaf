// Inner loops of the production template search: the exact integer
// window-times-template sum and the grey conversion, each with an AVX-512
// form chosen at run time and a portable form.
// GCC 12 flags the intrinsics headers' own "__Y = __Y" placeholders at -O3.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include "engine/template_match.h"

namespace velistra::engine::detail {
namespace {

// Reads three of the pixel's four bytes and drops the fraction instead of rounding: 10, 20, 30
// gives 2.99 + 11.74 + 3.42 = 18.15, stored as 18. The vector form must agree with this bit for
// bit, since it hands its last pixels to this function.
inline std::uint8_t grey_pixel(const std::uint8_t* p) {
  const float r = p[0];
  const float g = p[1];
  const float b = p[2];
  float v = (r * 0.299f + g * 0.587f) + b * 0.114f;
  v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
  return static_cast<std::uint8_t>(v);
}

// The entries of rows index the window and the template alike, so rows may come in any order, here
// that of template energy. One row fits the int32 sum up to a width of 65535: 65535 * 255 * 128 is
// 2139062400, just below 2^31. The total over rows needs 64 bits.
std::int64_t dot_portable(const std::uint8_t* window, std::size_t window_stride, const std::int8_t* tmpl,
                          std::size_t tmpl_stride, std::uint32_t width, const std::uint32_t* rows,
                          std::uint32_t count) {
  std::int64_t total = 0;
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::uint8_t* w = window + rows[r] * window_stride;
    const std::int8_t* t = tmpl + rows[r] * tmpl_stride;
    std::int32_t acc = 0;
    for (std::uint32_t i = 0; i < width; ++i) acc += static_cast<std::int32_t>(w[i]) * t[i];
    total += acc;
  }
  return total;
}

#define VELISTRA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni")))

// Loads up to 64 window bytes and zeroes the rest, without touching memory past the row, which may
// be the end of the screen buffer. left must be at least 1, as 0 would shift by 64; left = 10
// shifts by 54 and keeps the low ten bytes.
VELISTRA_AVX512 inline __m512i load_tail(const std::uint8_t* p, std::uint32_t left) {
  if (left >= 64) return _mm512_loadu_si512(p);
  return _mm512_maskz_loadu_epi8((~std::uint64_t{0}) >> (64 - left), p);
}

// Widens the sixteen lanes to 64 bits before adding, because their sum can exceed int32 even when
// each lane fits.
VELISTRA_AVX512 inline std::int64_t sum_lanes(__m512i a) {
  const __m512i lo = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(a));
  const __m512i hi = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(a, 1));
  return _mm512_reduce_add_epi64(_mm512_add_epi64(lo, hi));
}

// The caller keeps count * chunks per call small enough for the int32 lanes.
VELISTRA_AVX512 std::int64_t dot_avx512(const std::uint8_t* window, std::size_t window_stride,
                                        const std::int8_t* tmpl, std::size_t tmpl_stride, std::uint32_t width,
                                        const std::uint32_t* rows, std::uint32_t count) {
  // Each step adds four products to a lane, at most 4 * 255 * 128 = 130560 in size, and wraps on
  // overflow. The search passes at most 8000 row chunks per call, so a lane stays below 1044480000
  // even if one accumulator took them all.
  __m512i a0 = _mm512_setzero_si512(), a1 = _mm512_setzero_si512();
  __m512i a2 = _mm512_setzero_si512(), a3 = _mm512_setzero_si512();
  std::uint32_t r = 0;
  if (width <= 64) {
    // Only the window load is masked. The template is read as a full 64 bytes, which relies on its
    // rows being padded to a multiple of 64.
    const __mmask64 m = (~std::uint64_t{0}) >> (64 - width);
    for (; r + 4 <= count; r += 4) {
      a0 = _mm512_dpbusd_epi32(a0, _mm512_maskz_loadu_epi8(m, window + rows[r] * window_stride),
                               _mm512_loadu_si512(tmpl + rows[r] * tmpl_stride));
      a1 = _mm512_dpbusd_epi32(a1, _mm512_maskz_loadu_epi8(m, window + rows[r + 1] * window_stride),
                               _mm512_loadu_si512(tmpl + rows[r + 1] * tmpl_stride));
      a2 = _mm512_dpbusd_epi32(a2, _mm512_maskz_loadu_epi8(m, window + rows[r + 2] * window_stride),
                               _mm512_loadu_si512(tmpl + rows[r + 2] * tmpl_stride));
      a3 = _mm512_dpbusd_epi32(a3, _mm512_maskz_loadu_epi8(m, window + rows[r + 3] * window_stride),
                               _mm512_loadu_si512(tmpl + rows[r + 3] * tmpl_stride));
    }
    for (; r < count; ++r)
      a0 = _mm512_dpbusd_epi32(a0, _mm512_maskz_loadu_epi8(m, window + rows[r] * window_stride),
                               _mm512_loadu_si512(tmpl + rows[r] * tmpl_stride));
  } else {
    for (; r + 2 <= count; r += 2) {
      const std::uint8_t* w0 = window + rows[r] * window_stride;
      const std::int8_t* t0 = tmpl + rows[r] * tmpl_stride;
      const std::uint8_t* w1 = window + rows[r + 1] * window_stride;
      const std::int8_t* t1 = tmpl + rows[r + 1] * tmpl_stride;
      std::uint32_t c = 0;
      for (; c + 128 <= width; c += 128) {
        a0 = _mm512_dpbusd_epi32(a0, _mm512_loadu_si512(w0 + c), _mm512_loadu_si512(t0 + c));
        a1 = _mm512_dpbusd_epi32(a1, _mm512_loadu_si512(w0 + c + 64), _mm512_loadu_si512(t0 + c + 64));
        a2 = _mm512_dpbusd_epi32(a2, _mm512_loadu_si512(w1 + c), _mm512_loadu_si512(t1 + c));
        a3 = _mm512_dpbusd_epi32(a3, _mm512_loadu_si512(w1 + c + 64), _mm512_loadu_si512(t1 + c + 64));
      }
      // Runs at most twice: at width 200 the loop above covers 128 bytes, then one pass takes 64
      // and the last masks in 8.
      for (; c < width; c += 64) {
        a0 = _mm512_dpbusd_epi32(a0, load_tail(w0 + c, width - c), _mm512_loadu_si512(t0 + c));
        a2 = _mm512_dpbusd_epi32(a2, load_tail(w1 + c, width - c), _mm512_loadu_si512(t1 + c));
      }
    }
    // At most one row is left here, when count is odd.
    for (; r < count; ++r) {
      const std::uint8_t* w0 = window + rows[r] * window_stride;
      const std::int8_t* t0 = tmpl + rows[r] * tmpl_stride;
      for (std::uint32_t c = 0; c < width; c += 64)
        a1 = _mm512_dpbusd_epi32(a1, load_tail(w0 + c, width - c), _mm512_loadu_si512(t0 + c));
    }
  }
  return sum_lanes(a0) + sum_lanes(a1) + sum_lanes(a2) + sum_lanes(a3);
}

// Explicit multiplies and adds in the scalar order: nothing is fused.
VELISTRA_AVX512 void grey_avx512(const std::uint8_t* rgba, std::size_t count, std::uint8_t* out) {
  const __m512i lo = _mm512_set1_epi32(0xff);
  const __m512 kr = _mm512_set1_ps(0.299f), kg = _mm512_set1_ps(0.587f), kb = _mm512_set1_ps(0.114f);
  const __m512 zero = _mm512_setzero_ps(), top = _mm512_set1_ps(255.0f);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i v = _mm512_loadu_si512(rgba + i * 4);
    const __m512 r = _mm512_cvtepi32_ps(_mm512_and_si512(v, lo));
    const __m512 g = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, 8), lo));
    const __m512 b = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, 16), lo));
    // Adds in the same order as grey_pixel; another grouping could change the last bit and tip a
    // truncated grey value.
    __m512 s = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(r, kr), _mm512_mul_ps(g, kg)), _mm512_mul_ps(b, kb));
    s = _mm512_min_ps(_mm512_max_ps(s, zero), top);
    // Truncates like the scalar cast; keeping only the low byte loses nothing after the clamp to
    // 0..255.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(s)));
  }
  for (; i < count; ++i) out[i] = grey_pixel(rgba + i * 4);
}

// Tests the same four features that VELISTRA_AVX512 enables, as running those functions without
// one of them would fault. The static is set once, even when several threads arrive together.
bool has_avx512() {
  static const bool ok = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
  return ok;
}

}  // namespace

// Both kernels return the same exact integer, so the choice affects speed only.
DotKernel select_dot_kernel() { return has_avx512() ? &dot_avx512 : &dot_portable; }
DotKernel portable_dot_kernel() { return &dot_portable; }

// Needs 4 * count readable bytes and count writable ones. The search calls it from several threads
// at once, each on its own range of rows.
void grey_rows(const std::uint8_t* rgba, std::size_t count, std::uint8_t* out) {
  if (has_avx512()) {
    grey_avx512(rgba, count, out);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = grey_pixel(rgba + i * 4);
}

}  // namespace velistra::engine::detail
