// The window-times-template sums for processors with the 256-bit VNNI byte
// dot product (without AVX-512): this file is compiled for AVX2 and
// AVX-VNNI and chosen at run time; the level's other kernels are AVX2's.
// vpdpbusd multiplies unsigned window bytes by signed template bytes and
// adds the four products of each dword to a 32-bit lane without
// saturating, so the sums are exact as long as the lanes hold them.
// GCC 12 flags the intrinsics headers' own "__Y = __Y" placeholders at -O3.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include "engine/match/kernel_table.h"

namespace velistra::engine::detail {

namespace {

inline __m256i dp(__m256i acc, const std::uint8_t* w, __m256i t) {
  return _mm256_dpbusd_avx_epi32(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)), t);
}

// Thirty-two neighbouring windows at once, as four interleaved sets: lane m
// of set j is window 4m + j, whose four bytes at 4q .. 4q + 3 are the dword
// m of a plain load at j + 4q, multiplied with template bytes 4q .. 4q + 3
// broadcast to every lane. Two accumulators per set, by the parity of q,
// keep the multiplies from waiting on each other.
void batch_avxvnni(const std::uint8_t* origin, std::size_t stride, const std::int8_t* tmpl, std::size_t tmpl_stride,
                   const std::int32_t*, std::uint32_t width, const std::uint32_t* rows, std::uint32_t nrows,
                   std::uint32_t count, std::int32_t* out) {
  const std::uint32_t quads = (width + 3) / 4;
  for (std::uint32_t x0 = 0; x0 < count; x0 += 32) {
    __m256i a00 = _mm256_setzero_si256(), a01 = a00, a10 = a00, a11 = a00;
    __m256i a20 = a00, a21 = a00, a30 = a00, a31 = a00;
    for (std::uint32_t r = 0; r < nrows; ++r) {
      const std::uint8_t* w = origin + rows[r] * stride + x0;
      const std::int8_t* t = tmpl + rows[r] * tmpl_stride;
      std::uint32_t q = 0;
      for (; q + 2 <= quads; q += 2) {
        std::int32_t tq[2];
        __builtin_memcpy(tq, t + 4 * q, 8);
        const __m256i t0 = _mm256_set1_epi32(tq[0]), t1 = _mm256_set1_epi32(tq[1]);
        const std::uint8_t* p = w + 4 * q;
        a00 = dp(a00, p, t0);
        a10 = dp(a10, p + 1, t0);
        a20 = dp(a20, p + 2, t0);
        a30 = dp(a30, p + 3, t0);
        a01 = dp(a01, p + 4, t1);
        a11 = dp(a11, p + 5, t1);
        a21 = dp(a21, p + 6, t1);
        a31 = dp(a31, p + 7, t1);
      }
      if (q < quads) {
        std::int32_t tq;
        __builtin_memcpy(&tq, t + 4 * q, 4);
        const __m256i t0 = _mm256_set1_epi32(tq);
        const std::uint8_t* p = w + 4 * q;
        a00 = dp(a00, p, t0);
        a10 = dp(a10, p + 1, t0);
        a20 = dp(a20, p + 2, t0);
        a30 = dp(a30, p + 3, t0);
      }
    }
    const __m256i s0 = _mm256_add_epi32(a00, a01), s1 = _mm256_add_epi32(a10, a11);
    const __m256i s2 = _mm256_add_epi32(a20, a21), s3 = _mm256_add_epi32(a30, a31);
    // Back to window order: a 4 x 4 transpose of dwords within each 128-bit
    // half (row m of half h: windows 16h + 4m .. 16h + 4m + 3), then the
    // halves put side by side.
    const __m256i t0 = _mm256_unpacklo_epi32(s0, s1), t1 = _mm256_unpackhi_epi32(s0, s1);
    const __m256i t2 = _mm256_unpacklo_epi32(s2, s3), t3 = _mm256_unpackhi_epi32(s2, s3);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    __m256i* o = reinterpret_cast<__m256i*>(out + x0);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(u0, u1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(u2, u3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(u0, u1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(u2, u3, 0x31));
  }
}

inline std::int64_t sum_lanes(__m256i a) {
  const __m256i wide = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(a)),
                                        _mm256_cvtepi32_epi64(_mm256_extracti128_si256(a, 1)));
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
  return _mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1);
}

// Each lane takes at most four products per template row and 64 bytes of
// it, as at the AVX-512 level: the caller keeps count * chunks per call
// small enough for the int32 lanes. The template's padding is zero, so the
// bytes read past the window's width add nothing.
std::int64_t dot_avxvnni(const std::uint8_t* window, std::size_t window_stride, const std::int8_t* tmpl,
                         std::size_t tmpl_stride, std::uint32_t width, const std::uint32_t* rows, std::uint32_t count) {
  __m256i a0 = _mm256_setzero_si256(), a1 = a0;
  std::uint32_t r = 0;
  const auto tload = [](const std::int8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
  if (width <= 32) {
    for (; r + 2 <= count; r += 2) {
      a0 = dp(a0, window + rows[r] * window_stride, tload(tmpl + rows[r] * tmpl_stride));
      a1 = dp(a1, window + rows[r + 1] * window_stride, tload(tmpl + rows[r + 1] * tmpl_stride));
    }
    if (r < count) a0 = dp(a0, window + rows[r] * window_stride, tload(tmpl + rows[r] * tmpl_stride));
  } else {
    for (; r < count; ++r) {
      const std::uint8_t* w = window + rows[r] * window_stride;
      const std::int8_t* t = tmpl + rows[r] * tmpl_stride;
      for (std::uint32_t c = 0; c < width; c += 64) {
        a0 = dp(a0, w + c, tload(t + c));
        if (c + 32 < width) a1 = dp(a1, w + c + 32, tload(t + c + 32));
      }
    }
  }
  return sum_lanes(a0) + sum_lanes(a1);
}

}  // namespace

const DotKernel kAvxVnniDot = &dot_avxvnni;
const BatchKernel kAvxVnniBatch = &batch_avxvnni;

}  // namespace velistra::engine::detail
