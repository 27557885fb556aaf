// The search's kernels for processors with AVX2 and FMA but no AVX-512:
// this file is compiled for that level and chosen at run time. There is no
// exact byte dot product at this level (the byte multiply-add saturates),
// so the sums widen the window's bytes to 16 bits and multiply-add pairs.
// GCC 12 flags the intrinsics headers' own "__Y = __Y" placeholders at -O3.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include "engine/match/kernel_table.h"

namespace velistra::engine::detail {

#include "engine/match/template_match_loops.inc"

namespace {

inline __m256i widen16(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Thirty-two neighbouring windows at once, as two interleaved sets per
// half: lane m of set j in half h is window 16h + 2m + j, whose two bytes
// at 2q, 2q + 1 are the 16-bit pair m of the widened load at 16h + j + 2q,
// multiplied and added with template bytes 2q, 2q + 1 in every lane (one
// broadcast of their prepared word).
void batch_avx2(const std::uint8_t* origin, std::size_t stride, const std::int8_t*, std::size_t tmpl_stride,
                const std::int32_t* pairs, std::uint32_t width, const std::uint32_t* rows, std::uint32_t nrows,
                std::uint32_t count, std::int32_t* out) {
  const std::uint32_t npairs = (width + 1) / 2;
  for (std::uint32_t x0 = 0; x0 < count; x0 += 32) {
    __m256i a00 = _mm256_setzero_si256(), a01 = a00, a10 = a00, a11 = a00;
    for (std::uint32_t r = 0; r < nrows; ++r) {
      const std::uint8_t* w = origin + rows[r] * stride + x0;
      const std::int32_t* t = pairs + rows[r] * (tmpl_stride / 2);
      for (std::uint32_t q = 0; q < npairs; ++q) {
        const __m256i tp = _mm256_set1_epi32(t[q]);
        const std::uint8_t* p = w + 2 * q;
        a00 = _mm256_add_epi32(a00, _mm256_madd_epi16(widen16(p), tp));
        a10 = _mm256_add_epi32(a10, _mm256_madd_epi16(widen16(p + 1), tp));
        a01 = _mm256_add_epi32(a01, _mm256_madd_epi16(widen16(p + 16), tp));
        a11 = _mm256_add_epi32(a11, _mm256_madd_epi16(widen16(p + 17), tp));
      }
    }
    // Back to window order: the sets interleaved within each 128-bit half,
    // then the halves put side by side.
    const __m256i l0 = _mm256_unpacklo_epi32(a00, a10), h0 = _mm256_unpackhi_epi32(a00, a10);
    const __m256i l1 = _mm256_unpacklo_epi32(a01, a11), h1 = _mm256_unpackhi_epi32(a01, a11);
    __m256i* o = reinterpret_cast<__m256i*>(out + x0);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(l0, h0, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(l0, h0, 0x31));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(l1, h1, 0x20));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(l1, h1, 0x31));
  }
}

// Each row's products in 32-bit lanes, each row's total added in 64 bits:
// no lane can overflow whatever the count.
std::int64_t dot_avx2(const std::uint8_t* window, std::size_t window_stride, const std::int8_t* tmpl,
                      std::size_t tmpl_stride, std::uint32_t width, const std::uint32_t* rows, std::uint32_t count) {
  __m256i total = _mm256_setzero_si256();
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::uint8_t* w = window + rows[r] * window_stride;
    const std::int8_t* t = tmpl + rows[r] * tmpl_stride;
    __m256i a0 = _mm256_setzero_si256(), a1 = a0;
    std::uint32_t c = 0;
    for (; c + 32 <= width; c += 32) {
      a0 = _mm256_add_epi32(
          a0, _mm256_madd_epi16(widen16(w + c),
                                _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + c)))));
      a1 = _mm256_add_epi32(
          a1, _mm256_madd_epi16(widen16(w + c + 16),
                                _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + c + 16)))));
    }
    for (; c < width; c += 16)  // the template's padding is zero
      a0 = _mm256_add_epi32(
          a0, _mm256_madd_epi16(widen16(w + c),
                                _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + c)))));
    const __m256i a = _mm256_add_epi32(a0, a1);
    total = _mm256_add_epi64(total, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(a)));
    total = _mm256_add_epi64(total, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(a, 1)));
  }
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  return _mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1);
}

// Explicit multiplies and adds in the scalar order: nothing is fused.
// `Red` is the bit position of red in each 32-bit pixel (0 for R, G, B, A
// bytes, 16 for B, G, R, X); green is always at 8.
template <int Red>
inline __m256i grey8(const std::uint8_t* px) {
  const __m256i lo = _mm256_set1_epi32(0xff);
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
  const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, Red), lo));
  const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), lo));
  const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16 - Red), lo));
  __m256 s =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, _mm256_set1_ps(0.299f)), _mm256_mul_ps(g, _mm256_set1_ps(0.587f))),
                    _mm256_mul_ps(b, _mm256_set1_ps(0.114f)));
  s = _mm256_min_ps(_mm256_max_ps(s, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(s);
}

template <int Red>
void grey_avx2(const std::uint8_t* px, std::size_t count, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // 32-bit to 16 (in 128-bit halves, hence the reorder), then to 8.
    const __m256i w =
        _mm256_permute4x64_epi64(_mm256_packus_epi32(grey8<Red>(px + i * 4), grey8<Red>(px + i * 4 + 32)), 0xd8);
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(b));
  }
  for (; i < count; ++i) out[i] = Red == 0 ? grey_pixel(px + i * 4) : grey_bgrx_pixel(px + i * 4);
}

// v + v shifted up by `lanes` 32-bit lanes (zeros in).
template <int Lanes>
inline __m256i plus_shifted(__m256i v) {
  if constexpr (Lanes == 4) return _mm256_add_epi32(v, _mm256_permute2x128_si256(v, v, 0x08));
  const __m256i idx =
      _mm256_setr_epi32(0 - Lanes, 1 - Lanes, 2 - Lanes, 3 - Lanes, 4 - Lanes, 5 - Lanes, 6 - Lanes, 7 - Lanes);
  const __m256i keep = _mm256_cmpgt_epi32(idx, _mm256_set1_epi32(-1));
  return _mm256_add_epi32(v, _mm256_and_si256(_mm256_permutevar8x32_epi32(v, idx), keep));
}

// Running sums of a row's bytes and of their squares, eight at a time: a
// scan within the vector plus the total so far from the previous eight.
void prefix_row_avx2(const std::uint8_t* row, std::uint32_t n, std::uint32_t* ps, std::uint32_t* pq) {
  const __m256i last = _mm256_set1_epi32(7);
  __m256i cs = _mm256_setzero_si256(), cq = cs;
  ps[0] = 0;
  pq[0] = 0;
  std::uint32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256i s = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)));
    __m256i q = _mm256_mullo_epi32(s, s);
    s = plus_shifted<4>(plus_shifted<2>(plus_shifted<1>(s)));
    q = plus_shifted<4>(plus_shifted<2>(plus_shifted<1>(q)));
    s = _mm256_add_epi32(s, cs);
    q = _mm256_add_epi32(q, cq);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ps + x + 1), s);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pq + x + 1), q);
    cs = _mm256_permutevar8x32_epi32(s, last);
    cq = _mm256_permutevar8x32_epi32(q, last);
  }
  prefix_from(row, x, n, ps, pq);
}

// p[b + l] - p[a + l] for l < 4, the 32-bit difference as a double (there
// is no unsigned conversion at this level: the top bit is flipped and its
// weight added back, both exact).
inline __m256d block_diff(const std::uint32_t* p, std::uint32_t a, std::uint32_t b) {
  const __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + a)));
  return _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(d, _mm_set1_epi32(INT32_MIN))), _mm256_set1_pd(0x1p31));
}

// Four 64-bit lane masks as four 32-bit ones.
inline __m128 narrow(__m256d mask) {
  const __m256i low = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
  return _mm_castsi128_ps(_mm256_castsi256_si128(low));
}

inline __m256d at_least_zero(__m256d v) { return _mm256_and_pd(v, _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GT_OQ)); }

// Four windows' bounds over their denominators, operation for operation
// as block_bound_loop (square roots and divisions round correctly at every
// level), then the next float up as nextafterf gives it.
inline void block_finish(__m256d sw, __m256d qw, __m256d lin, __m256d bw, double n, double wt, double et, double dmax,
                         float* out) {
  const __m256d zero = _mm256_setzero_pd(), vn = _mm256_set1_pd(n), vet = _mm256_set1_pd(et);
  const __m256d ww = _mm256_add_pd(at_least_zero(_mm256_sub_pd(qw, bw)), _mm256_mul_pd(_mm256_set1_pd(1e-12), qw));
  const __m256d root = _mm256_sqrt_pd(_mm256_mul_pd(ww, _mm256_set1_pd(wt)));
  const __m256d ew = _mm256_sub_pd(_mm256_mul_pd(vn, qw), _mm256_mul_pd(sw, sw));
  const __m256d nroot = _mm256_mul_pd(vn, root);
  const __m256d top = _mm256_add_pd(lin, nroot);
  const __m256d slack =
      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(1e-11), _mm256_add_pd(_mm256_mul_pd(sw, _mm256_set1_pd(dmax)), nroot)),
                    _mm256_mul_pd(_mm256_set1_pd(1e-9), _mm256_sqrt_pd(_mm256_mul_pd(at_least_zero(ew), vet))));
  const __m256d pos = _mm256_cmp_pd(ew, zero, _CMP_GT_OQ);
  const __m256d v = _mm256_div_pd(_mm256_add_pd(top, slack),
                                  _mm256_sqrt_pd(_mm256_mul_pd(_mm256_blendv_pd(_mm256_set1_pd(1.0), ew, pos), vet)));
  const __m256d up = _mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(1.0 + 0x1p-20)), _mm256_set1_pd(0x1p-20));
  const __m128 f = _mm256_cvtpd_ps(up);
  // nextafterf(f, inf): one step of the bits away from zero above it,
  // towards it below; the least denormal from a zero; infinity and NaN kept.
  const __m128i bits = _mm_castps_si128(f);
  const __m128 fzero = _mm_setzero_ps();
  const __m128i step = _mm_or_si128(_mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(f, fzero)), _mm_set1_epi32(1)),
                                    _mm_castps_si128(_mm_cmplt_ps(f, fzero)));  // +1, or -1 (all ones)
  const __m128 is_zero = _mm_cmpeq_ps(f, fzero);
  const __m128 keep = _mm_or_ps(_mm_cmpunord_ps(f, f), _mm_cmpeq_ps(f, _mm_set1_ps(__builtin_inff())));
  __m128 next = _mm_castsi128_ps(_mm_add_epi32(bits, step));
  next = _mm_blendv_ps(next, _mm_castsi128_ps(_mm_set1_epi32(1)), is_zero);
  next = _mm_blendv_ps(next, f, keep);
  // ew <= 0: one grey; ew below n (1 + 1e-9): a denominator too small to say.
  const __m128 small = narrow(_mm256_cmp_pd(ew, _mm256_set1_pd(n * (1.0 + 1e-9)), _CMP_LT_OQ));
  __m128 u = _mm_blendv_ps(next, _mm_set1_ps(__builtin_inff()), small);
  u = _mm_blendv_ps(u, _mm_set1_ps(-__builtin_inff()), narrow(_mm256_cmp_pd(ew, zero, _CMP_LE_OQ)));
  _mm_storeu_ps(out, u);
}

// The block bound of sixteen windows side by side (four sets of four).
void block_bound_avx2(std::uint32_t gx, std::uint32_t gy, const std::uint32_t* bx0, const std::uint32_t* bx1,
                      std::uint32_t tw, const double* inv_m, const double* d, double wt, const std::uint32_t* ss,
                      const std::uint32_t* sq, std::size_t stride, std::uint32_t x0, double n, double et, double dmax,
                      float* u) {
  __m256d sw[4], qw[4], lin[4], bw[4];
  for (int h = 0; h < 4; ++h) sw[h] = qw[h] = lin[h] = bw[h] = _mm256_setzero_pd();
  for (std::uint32_t j = 0; j < gy; ++j) {
    const std::uint32_t* rs = ss + j * stride + x0;
    const std::uint32_t* rq = sq + j * stride + x0;
    for (int h = 0; h < 4; ++h) {
      sw[h] = _mm256_add_pd(sw[h], block_diff(rs + 4 * h, 0, tw));
      qw[h] = _mm256_add_pd(qw[h], block_diff(rq + 4 * h, 0, tw));
    }
    for (std::uint32_t i = 0; i < gx; ++i) {
      const std::size_t k = std::size_t{j} * gx + i;
      const __m256d vi = _mm256_set1_pd(inv_m[k]), vd = _mm256_set1_pd(d[k]);
      for (int h = 0; h < 4; ++h) {
        const __m256d sk = block_diff(rs + 4 * h, bx0[i], bx1[i]);
        lin[h] = _mm256_add_pd(lin[h], _mm256_mul_pd(sk, vd));
        bw[h] = _mm256_add_pd(bw[h], _mm256_mul_pd(_mm256_mul_pd(sk, sk), vi));
      }
    }
  }
  for (int h = 0; h < 4; ++h) block_finish(sw[h], qw[h], lin[h], bw[h], n, wt, et, dmax, u + 4 * h);
}

// 64-bit integer lanes as doubles, rounded as a scalar conversion rounds:
// both 32-bit halves convert exactly, and their sum rounds once.
template <bool Small>
inline __m256d i64_to_pd(__m256i v) {
  if constexpr (Small) {  // |v| < 2^51: added into a double's mantissa, exactly
    const __m256i magic = _mm256_set1_epi64x(0x4338000000000000);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(v, magic)), _mm256_castsi256_pd(magic));
  }
  const __m256i halves = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  const __m128i lo = _mm_xor_si128(_mm256_castsi256_si128(halves), _mm_set1_epi32(INT32_MIN));
  const __m256d hi = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(halves, 1)), _mm256_set1_pd(0x1p32));
  return _mm256_add_pd(hi, _mm256_add_pd(_mm256_cvtepi32_pd(lo), _mm256_set1_pd(0x1p31)));
}

// The low 64 bits of a * b, lane by lane.
template <bool Small>
inline __m256i mul64(__m256i a, __m256i b) {
  if constexpr (Small) return _mm256_mul_epu32(a, b);  // both in 0 .. 2^32 - 1
  const __m256i cross =
      _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b), _mm256_mul_epu32(a, _mm256_srli_epi64(b, 32)));
  return _mm256_add_epi64(_mm256_mul_epu32(a, b), _mm256_slli_epi64(cross, 32));
}

inline __m256i load4x64(const std::uint64_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// base[l] + (hi[l] - lo[l]) for l < 4, the difference taken in 32 bits.
inline __m256i plus_u32_diff(const std::uint64_t* base, const std::uint32_t* hi, const std::uint32_t* lo) {
  const __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo)));
  return _mm256_add_epi64(load4x64(base), _mm256_cvtepu32_epi64(d));
}

inline __m256d abs_pd(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

// Four windows at a time, operation for operation as classify_loop.
// `Small`: every sum, square and product stays inside the short forms of
// the conversions and multiplies (see classify_avx2).
template <bool Small>
void classify_rows_avx2(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq, const std::uint64_t* us,
                        const std::uint64_t* uq, const std::uint32_t* ms_lo, const std::uint32_t* ms_hi,
                        const std::uint32_t* mq_lo, const std::uint32_t* mq_hi, const std::uint64_t* sc,
                        const std::uint64_t* qc, const std::int32_t* part, double n, double k, std::int64_t n_int,
                        std::int64_t nr, double st, double et, double srt, double ert, double target,
                        std::uint8_t* status, std::uint32_t& done) {
  const __m256d vn = _mm256_set1_pd(n), vk = _mm256_set1_pd(k), inv_n = _mm256_set1_pd(1.0 / n);
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  const __m256d vet = _mm256_set1_pd(et), vert = _mm256_set1_pd(ert), vst = _mm256_set1_pd(st);
  const __m256d vsrt = _mm256_set1_pd(srt), vtarget = _mm256_set1_pd(target);
  const __m256d inv_nr = _mm256_set1_pd(nr > 0 ? 1.0 / static_cast<double>(nr) : 0.0);
  const __m256d abs_target = _mm256_set1_pd(__builtin_fabs(target));
  const __m256i vn_int = _mm256_set1_epi64x(n_int), vnr = _mm256_set1_epi64x(nr);
  std::uint32_t x = 0;
  for (; x + 4 <= nx; x += 4) {
    const __m256i sw_i = load4x64(vs + x), qw_i = load4x64(vq + x);
    const __m256d sr = i64_to_pd<Small>(plus_u32_diff(us + x, ms_hi + x, ms_lo + x));
    const __m256d qr = i64_to_pd<Small>(plus_u32_diff(uq + x, mq_hi + x, mq_lo + x));
    const __m256d swd = i64_to_pd<Small>(sw_i);
    const __m256d mw = _mm256_mul_pd(swd, inv_n);
    const __m256d v =
        _mm256_sub_pd(qr, _mm256_mul_pd(mw, _mm256_sub_pd(_mm256_mul_pd(two, sr), _mm256_mul_pd(vk, mw))));
    const __m256d tol = _mm256_add_pd(_mm256_set1_pd(1e-3), _mm256_mul_pd(_mm256_set1_pd(1e-12), qr));
    const __m256d flat = _mm256_cmp_pd(v, _mm256_sub_pd(one, tol), _CMP_LT_OQ);
    const __m256d edge = _mm256_cmp_pd(v, _mm256_add_pd(one, tol), _CMP_LE_OQ);
    const __m256d ew = i64_to_pd<Small>(_mm256_sub_epi64(mul64<Small>(vn_int, qw_i), mul64<Small>(sw_i, sw_i)));
    const __m256d denom = _mm256_sqrt_pd(_mm256_mul_pd(at_least_zero(ew), vet));
    const __m256i sc_i = load4x64(sc + x);
    const __m256i srw = _mm256_sub_epi64(sw_i, sc_i), qrw = _mm256_sub_epi64(qw_i, load4x64(qc + x));
    const __m256d erw = i64_to_pd<Small>(_mm256_sub_epi64(mul64<Small>(vnr, qrw), mul64<Small>(srw, srw)));
    const __m256d pc = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(part + x))),
                                     _mm256_mul_pd(_mm256_set1_pd(128.0), i64_to_pd<Small>(sc_i)));
    const __m256d rest = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(i64_to_pd<Small>(srw), vsrt),
                                                     _mm256_sqrt_pd(_mm256_mul_pd(at_least_zero(erw), vert))),
                                       inv_nr);
    const __m256d swst = _mm256_mul_pd(swd, vst);
    const __m256d ub = _mm256_sub_pd(_mm256_mul_pd(vn, _mm256_add_pd(pc, rest)), swst);
    const __m256d mag =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(vn, _mm256_add_pd(abs_pd(pc), abs_pd(rest))), abs_pd(swst)),
                      _mm256_mul_pd(abs_target, denom));
    const __m256d pruned = _mm256_cmp_pd(_mm256_add_pd(ub, _mm256_mul_pd(_mm256_set1_pd(1e-9), mag)),
                                         _mm256_mul_pd(vtarget, denom), _CMP_LT_OQ);
    __m128i code = _mm_set1_epi32(kAlive);
    code = _mm_blendv_epi8(code, _mm_set1_epi32(kPruned), _mm_castps_si128(narrow(pruned)));
    code = _mm_blendv_epi8(code, _mm_set1_epi32(kNearEdge), _mm_castps_si128(narrow(edge)));
    code = _mm_blendv_epi8(code, _mm_set1_epi32(kFlat), _mm_castps_si128(narrow(flat)));
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(code, code), code));
    __builtin_memcpy(status + x, &bytes, 4);
  }
  done = x;
}

// With the template at most 66000 pixels, a window's sum of squares and
// every product below stay under 2^32 and 2^51, and none is negative (the
// sums sc, qc cover part of each window): the short forms are exact.
void classify_avx2(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq, const std::uint64_t* us,
                   const std::uint64_t* uq, const std::uint32_t* ms_lo, const std::uint32_t* ms_hi,
                   const std::uint32_t* mq_lo, const std::uint32_t* mq_hi, const std::uint64_t* sc,
                   const std::uint64_t* qc, const std::int32_t* part, double n, double k, std::int64_t n_int,
                   std::int64_t nr, double st, double et, double srt, double ert, double target, std::uint8_t* status) {
  std::uint32_t x = 0;
  if (n_int > 0 && n_int <= 66000 && nr >= 0 && nr <= n_int)
    classify_rows_avx2<true>(nx, vs, vq, us, uq, ms_lo, ms_hi, mq_lo, mq_hi, sc, qc, part, n, k, n_int, nr, st, et, srt,
                             ert, target, status, x);
  else
    classify_rows_avx2<false>(nx, vs, vq, us, uq, ms_lo, ms_hi, mq_lo, mq_hi, sc, qc, part, n, k, n_int, nr, st, et,
                              srt, ert, target, status, x);
  classify_loop(nx - x, vs + x, vq + x, us + x, uq + x, ms_lo + x, ms_hi + x, mq_lo + x, mq_hi + x, sc + x, qc + x,
                part + x, n, k, n_int, nr, st, et, srt, ert, target, status + x);
}

// Four windows at a time, operation for operation as flat_row_loop (which
// the compiler leaves scalar at this level: no 64-bit conversion). A
// template of up to 2^31 pixels keeps every sum below 2^51, inside the
// short conversion.
void flat_row_avx2(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* us, const std::uint64_t* uq,
                   const std::uint32_t* ms_lo, const std::uint32_t* ms_hi, const std::uint32_t* mq_lo,
                   const std::uint32_t* mq_hi, double n, double k, std::uint8_t* flat) {
  std::uint32_t x = 0;
  if (n <= 0x1p31) {
    const __m256d inv_n = _mm256_set1_pd(1.0 / n), vk = _mm256_set1_pd(k);
    const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    for (; x + 4 <= nx; x += 4) {
      const __m256d sr = i64_to_pd<true>(plus_u32_diff(us + x, ms_hi + x, ms_lo + x));
      const __m256d qr = i64_to_pd<true>(plus_u32_diff(uq + x, mq_hi + x, mq_lo + x));
      const __m256d mw = _mm256_mul_pd(i64_to_pd<true>(load4x64(vs + x)), inv_n);
      const __m256d v =
          _mm256_sub_pd(qr, _mm256_mul_pd(mw, _mm256_sub_pd(_mm256_mul_pd(two, sr), _mm256_mul_pd(vk, mw))));
      const __m256d tol = _mm256_add_pd(_mm256_set1_pd(1e-3), _mm256_mul_pd(_mm256_set1_pd(1e-12), qr));
      const unsigned bits = static_cast<unsigned>(
          _mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_sub_pd(one, _mm256_mul_pd(two, tol)), _CMP_LT_OQ)));
      const std::uint32_t bytes = (bits & 1u) | (bits & 2u) << 7 | (bits & 4u) << 14 | (bits & 8u) << 21;
      __builtin_memcpy(flat + x, &bytes, 4);
    }
  }
  flat_row_loop(nx - x, vs + x, us + x, uq + x, ms_lo + x, ms_hi + x, mq_lo + x, mq_hi + x, n, k, flat + x);
}

// The FFT's classification four windows at a time, operation for operation
// as classify_fft_loop; `Small` as in classify_rows_avx2.
template <bool Small>
void classify_fft_rows_avx2(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq, const std::uint64_t* us,
                            const std::uint64_t* uq, const std::uint32_t* ms_lo, const std::uint32_t* ms_hi,
                            const std::uint32_t* mq_lo, const std::uint32_t* mq_hi, const float* c, double k,
                            std::int64_t n_int, double et, double bound, double target, std::uint8_t* status,
                            std::uint32_t& done) {
  const double n = static_cast<double>(n_int);
  const __m256d vn = _mm256_set1_pd(n), vk = _mm256_set1_pd(k), inv_n = _mm256_set1_pd(1.0 / n);
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  const __m256d vet = _mm256_set1_pd(et), vbound = _mm256_set1_pd(bound), flt = _mm256_set1_pd(0x1p-23);
  const __m256d vtarget = _mm256_set1_pd(target), abs_target = _mm256_set1_pd(__builtin_fabs(target));
  const __m256i vn_int = _mm256_set1_epi64x(n_int);
  std::uint32_t x = 0;
  for (; x + 4 <= nx; x += 4) {
    const __m256i sw_i = load4x64(vs + x);
    const __m256d sr = i64_to_pd<Small>(plus_u32_diff(us + x, ms_hi + x, ms_lo + x));
    const __m256d qr = i64_to_pd<Small>(plus_u32_diff(uq + x, mq_hi + x, mq_lo + x));
    const __m256d mw = _mm256_mul_pd(i64_to_pd<Small>(sw_i), inv_n);
    const __m256d v =
        _mm256_sub_pd(qr, _mm256_mul_pd(mw, _mm256_sub_pd(_mm256_mul_pd(two, sr), _mm256_mul_pd(vk, mw))));
    const __m256d tol = _mm256_add_pd(_mm256_set1_pd(1e-3), _mm256_mul_pd(_mm256_set1_pd(1e-12), qr));
    const __m256d flat = _mm256_cmp_pd(v, _mm256_sub_pd(one, tol), _CMP_LT_OQ);
    const __m256d edge = _mm256_cmp_pd(v, _mm256_add_pd(one, tol), _CMP_LE_OQ);
    const __m256d ew =
        i64_to_pd<Small>(_mm256_sub_epi64(mul64<Small>(vn_int, load4x64(vq + x)), mul64<Small>(sw_i, sw_i)));
    const __m256d denom = _mm256_sqrt_pd(_mm256_mul_pd(at_least_zero(ew), vet));
    const __m256d cv = _mm256_cvtps_pd(_mm_loadu_ps(c + x));
    const __m256d top = _mm256_mul_pd(vn, _mm256_add_pd(_mm256_add_pd(cv, vbound), _mm256_mul_pd(abs_pd(cv), flt)));
    const __m256d reach = _mm256_add_pd(
        top, _mm256_mul_pd(_mm256_set1_pd(1e-9), _mm256_add_pd(abs_pd(top), _mm256_mul_pd(abs_target, denom))));
    const __m256d out = _mm256_cmp_pd(reach, _mm256_mul_pd(vtarget, denom), _CMP_LT_OQ);
    __m128i code = _mm_set1_epi32(kAlive);
    code = _mm_blendv_epi8(code, _mm_set1_epi32(kNearEdge), _mm_castps_si128(narrow(edge)));
    code = _mm_blendv_epi8(code, _mm_set1_epi32(kPruned), _mm_castps_si128(narrow(out)));
    code = _mm_blendv_epi8(code, _mm_set1_epi32(kFlat), _mm_castps_si128(narrow(flat)));
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(code, code), code));
    __builtin_memcpy(status + x, &bytes, 4);
  }
  done = x;
}

void classify_fft_avx2(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq, const std::uint64_t* us,
                       const std::uint64_t* uq, const std::uint32_t* ms_lo, const std::uint32_t* ms_hi,
                       const std::uint32_t* mq_lo, const std::uint32_t* mq_hi, const float* c, double k,
                       std::int64_t n_int, double et, double bound, double target, std::uint8_t* status) {
  std::uint32_t x = 0;
  if (n_int > 0 && n_int <= 66000)
    classify_fft_rows_avx2<true>(nx, vs, vq, us, uq, ms_lo, ms_hi, mq_lo, mq_hi, c, k, n_int, et, bound, target, status,
                                 x);
  else
    classify_fft_rows_avx2<false>(nx, vs, vq, us, uq, ms_lo, ms_hi, mq_lo, mq_hi, c, k, n_int, et, bound, target,
                                  status, x);
  classify_fft_loop(nx - x, vs + x, vq + x, us + x, uq + x, ms_lo + x, ms_hi + x, mq_lo + x, mq_hi + x, c + x, k, n_int,
                    et, bound, target, status + x);
}

// Four vectors of four doubles transposed in place.
inline void transpose4(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3) {
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
  r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
  r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
  r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The eight-by-eight transposes as four four-by-four ones.
void to_lanes_avx2(const double* rows, std::size_t stride, std::size_t live, std::size_t cols, std::size_t n,
                   double* lanes) {
  const __m256d zero = _mm256_setzero_pd();
  for (std::size_t u0 = 0; u0 < n; u0 += L) {
    for (std::size_t uc = 0; uc < L; uc += 4)
      for (std::size_t lr = 0; lr < L; lr += 4) {
        __m256d r[4];
        for (std::size_t l = 0; l < 4; ++l)
          r[l] = u0 < cols && lr + l < live ? _mm256_loadu_pd(rows + (lr + l) * stride + u0 + uc) : zero;
        transpose4(r[0], r[1], r[2], r[3]);
        for (std::size_t j = 0; j < 4; ++j) _mm256_storeu_pd(lanes + (u0 + uc + j) * L + lr, r[j]);
      }
  }
}

void from_lanes_avx2(const double* lanes, std::size_t n, std::size_t live, double sign, double* rows,
                     std::size_t stride) {
  const __m256d k = _mm256_set1_pd(sign);
  for (std::size_t u0 = 0; u0 < n; u0 += L) {
    for (std::size_t uc = 0; uc < L; uc += 4)
      for (std::size_t lr = 0; lr < live; lr += 4) {
        __m256d r[4];
        for (std::size_t j = 0; j < 4; ++j) r[j] = _mm256_loadu_pd(lanes + (u0 + uc + j) * L + lr);
        transpose4(r[0], r[1], r[2], r[3]);
        for (std::size_t l = 0; l < 4 && lr + l < live; ++l)
          _mm256_storeu_pd(rows + (lr + l) * stride + u0 + uc, _mm256_mul_pd(r[l], k));
      }
  }
}

}  // namespace

constinit const Kernels kAvx2Kernels =
    vector_kernels(Isa::Avx2, &dot_avx2, &batch_avx2, &classify_avx2, &classify_fft_avx2, &flat_row_avx2,
                   &block_bound_avx2, &grey_avx2<0>, &grey_avx2<16>, &prefix_row_avx2, &to_lanes_avx2,
                   &from_lanes_avx2);

}  // namespace velistra::engine::detail
