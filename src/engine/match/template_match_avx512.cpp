// The search's kernels for AVX-512 processors with VNNI and VBMI: this file
// is compiled for that level and chosen at run time.
// GCC 12 flags the intrinsics headers' own "__Y = __Y" placeholders at -O3.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include "engine/match/kernel_table.h"

namespace velistra::engine::detail {

#include "engine/match/template_match_loops.inc"

namespace {

// Sixty-four neighbouring windows at once, as four interleaved sets: lane m
// of set j is window 4m + j, whose four bytes at 4q .. 4q + 3 are the
// dword m of a plain load at j + 4q, multiplied with template bytes
// 4q .. 4q + 3 broadcast to every lane. Four accumulators per set, by q,
// keep the multiplies from waiting on each other.
void batch_avx512(const std::uint8_t* origin, std::size_t stride, const std::int8_t* tmpl, std::size_t tmpl_stride,
                  const std::int32_t*, std::uint32_t width, const std::uint32_t* rows, std::uint32_t nrows,
                  std::uint32_t count, std::int32_t* out) {
  // The width is rounded up to whole quads: width 10 gives 3, so template bytes 10 and 11 are
  // multiplied as well. The sums are those of the window alone only if the template holds zeros
  // there.
  const std::uint32_t quads = (width + 3) / 4;
// Both macros paste names together and pick up w, q and t0 to t3 from the scope they are used in,
// so renaming any of those locals breaks them.
#define VELISTRA_SET(j) \
  __m512i a##j##0 = _mm512_setzero_si512(), a##j##1 = a##j##0, a##j##2 = a##j##0, a##j##3 = a##j##0
// The operand order matters: dpbusd takes the window's bytes as unsigned and the template's as
// signed, and adds four products to each 32-bit lane without saturating. The index k picks the
// accumulator, the quad's offset and the broadcast template dword together.
#define VELISTRA_DOT(j, k) a##j##k = _mm512_dpbusd_epi32(a##j##k, _mm512_loadu_si512(w + j + 4 * (q + k)), t##k)
  // Each pass writes 64 results whatever is left of count, so out needs room for count rounded up
  // to 64: a count of 70 stores 128 values. The pixel rows must be readable as far as these extra
  // windows reach.
  for (std::uint32_t x0 = 0; x0 < count; x0 += 64) {
    VELISTRA_SET(0);
    VELISTRA_SET(1);
    VELISTRA_SET(2);
    VELISTRA_SET(3);
    for (std::uint32_t r = 0; r < nrows; ++r) {
      const std::uint8_t* w = origin + rows[r] * stride + x0;
      const std::int8_t* t = tmpl + rows[r] * tmpl_stride;
      std::uint32_t q = 0;
      // Sixteen template bytes a turn. Each quad goes to its own accumulator in all four sets, so
      // the next multiply into the same accumulator comes only after fifteen others.
      for (; q + 4 <= quads; q += 4) {
        std::int32_t tq[4];
        // Copying through memcpy lets the bytes be read as dwords at any alignment and without
        // breaking the aliasing rules.
        __builtin_memcpy(tq, t + 4 * q, 16);
        const __m512i t0 = _mm512_set1_epi32(tq[0]), t1 = _mm512_set1_epi32(tq[1]);
        const __m512i t2 = _mm512_set1_epi32(tq[2]), t3 = _mm512_set1_epi32(tq[3]);
        VELISTRA_DOT(0, 0);
        VELISTRA_DOT(1, 0);
        VELISTRA_DOT(2, 0);
        VELISTRA_DOT(3, 0);
        VELISTRA_DOT(0, 1);
        VELISTRA_DOT(1, 1);
        VELISTRA_DOT(2, 1);
        VELISTRA_DOT(3, 1);
        VELISTRA_DOT(0, 2);
        VELISTRA_DOT(1, 2);
        VELISTRA_DOT(2, 2);
        VELISTRA_DOT(3, 2);
        VELISTRA_DOT(0, 3);
        VELISTRA_DOT(1, 3);
        VELISTRA_DOT(2, 3);
        VELISTRA_DOT(3, 3);
      }
      if (q < quads) {  // one to three quads left
        std::int32_t tq[3];
        // Twelve bytes are copied even when a single quad is left, so the template row must be
        // readable that far. With width 20, quads is 5 and q stops at 4: bytes 16 to 27 are read,
        // though only 16 to 19 are used.
        __builtin_memcpy(tq, t + 4 * q, 12);
        const __m512i t0 = _mm512_set1_epi32(tq[0]), t1 = _mm512_set1_epi32(tq[1]);
        const __m512i t2 = _mm512_set1_epi32(tq[2]);
        VELISTRA_DOT(0, 0);
        VELISTRA_DOT(1, 0);
        VELISTRA_DOT(2, 0);
        VELISTRA_DOT(3, 0);
        if (q + 1 < quads) {
          VELISTRA_DOT(0, 1);
          VELISTRA_DOT(1, 1);
          VELISTRA_DOT(2, 1);
          VELISTRA_DOT(3, 1);
        }
        if (q + 2 < quads) {
          VELISTRA_DOT(0, 2);
          VELISTRA_DOT(1, 2);
          VELISTRA_DOT(2, 2);
          VELISTRA_DOT(3, 2);
        }
      }
    }
    // The four partial sums of each set are joined in 32 bits, so a window's whole sum has to fit
    // an int32.
    const __m512i s0 = _mm512_add_epi32(_mm512_add_epi32(a00, a01), _mm512_add_epi32(a02, a03));
    const __m512i s1 = _mm512_add_epi32(_mm512_add_epi32(a10, a11), _mm512_add_epi32(a12, a13));
    const __m512i s2 = _mm512_add_epi32(_mm512_add_epi32(a20, a21), _mm512_add_epi32(a22, a23));
    const __m512i s3 = _mm512_add_epi32(_mm512_add_epi32(a30, a31), _mm512_add_epi32(a32, a33));
    // Back to window order: a 4 x 4 transpose of dwords within each 128-bit
    // block, then of the blocks.
    const __m512i t0 = _mm512_unpacklo_epi32(s0, s1), t1 = _mm512_unpackhi_epi32(s0, s1);
    const __m512i t2 = _mm512_unpacklo_epi32(s2, s3), t3 = _mm512_unpackhi_epi32(s2, s3);
    // In the lowest 128-bit block s0 holds windows 0, 4, 8, 12 and s1 holds 1, 5, 9, 13. The dword
    // unpacks make t0 = 0, 1, 4, 5 and t2 = 2, 3, 6, 7, and the qword unpacks then give u0 = 0 to
    // 3, u1 = 4 to 7, u2 = 8 to 11 and u3 = 12 to 15. Block b holds the same windows plus 16b.
    const __m512i u0 = _mm512_unpacklo_epi64(t0, t2), u1 = _mm512_unpackhi_epi64(t0, t2);
    const __m512i u2 = _mm512_unpacklo_epi64(t1, t3), u3 = _mm512_unpackhi_epi64(t1, t3);
    // Now whole blocks move. v0 gets windows 0-3, 16-19, 4-7, 20-23 and v1 gets 8-11, 24-27,
    // 12-15, 28-31. Selector 0x88 takes blocks 0 and 2 of each, which is windows 0 to 15 in order,
    // and 0xdd takes blocks 1 and 3, which is 16 to 31. v2 and v3 do the same for 32 to 63.
    const __m512i v0 = _mm512_shuffle_i32x4(u0, u1, 0x44), v1 = _mm512_shuffle_i32x4(u2, u3, 0x44);
    const __m512i v2 = _mm512_shuffle_i32x4(u0, u1, 0xee), v3 = _mm512_shuffle_i32x4(u2, u3, 0xee);
    _mm512_storeu_si512(out + x0, _mm512_shuffle_i32x4(v0, v1, 0x88));
    _mm512_storeu_si512(out + x0 + 16, _mm512_shuffle_i32x4(v0, v1, 0xdd));
    _mm512_storeu_si512(out + x0 + 32, _mm512_shuffle_i32x4(v2, v3, 0x88));
    _mm512_storeu_si512(out + x0 + 48, _mm512_shuffle_i32x4(v2, v3, 0xdd));
  }
#undef VELISTRA_DOT
#undef VELISTRA_SET
}

// Loads up to 64 bytes and zeroes the lanes past left, without touching memory beyond them. left
// must be at least 1, since 0 would shift by 64, which is undefined; the callers' loops stop at c
// < width and so keep to this. For left = 10 the shift by 54 leaves the ten low mask bits.
inline __m512i load_tail(const std::uint8_t* p, std::uint32_t left) {
  if (left >= 64) return _mm512_loadu_si512(p);
  return _mm512_maskz_loadu_epi8((~std::uint64_t{0}) >> (64 - left), p);
}

// Widens the sixteen lanes to 64 bits before adding them, so only the single lanes, and not their
// total, are bound by the int32 range.
inline std::int64_t sum_lanes(__m512i a) {
  const __m512i lo = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(a));
  const __m512i hi = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(a, 1));
  return _mm512_reduce_add_epi64(_mm512_add_epi64(lo, hi));
}

// The caller keeps count * chunks per call small enough for the int32 lanes.
std::int64_t dot_avx512(const std::uint8_t* window, std::size_t window_stride, const std::int8_t* tmpl,
                        std::size_t tmpl_stride, std::uint32_t width, const std::uint32_t* rows, std::uint32_t count) {
  // Four accumulators give four independent chains of dpbusd, so that one multiply need not wait
  // for the one before it. Which rows go to which accumulator does not matter, as all four are
  // added at the end.
  __m512i a0 = _mm512_setzero_si512(), a1 = _mm512_setzero_si512();
  __m512i a2 = _mm512_setzero_si512(), a3 = _mm512_setzero_si512();
  std::uint32_t r = 0;
  if (width <= 64) {
    // One masked load covers a row of up to 64 pixels. width must not be 0, or the shift would be
    // by 64. The template is loaded in full, so its rows must be readable for 64 bytes, but what
    // lies past width has no effect because the window's bytes there are zero.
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
    // The last one to three rows all go to the first accumulator.
    for (; r < count; ++r)
      a0 = _mm512_dpbusd_epi32(a0, _mm512_maskz_loadu_epi8(m, window + rows[r] * window_stride),
                               _mm512_loadu_si512(tmpl + rows[r] * tmpl_stride));
  } else {
    // Wider rows are taken in pairs, two accumulators to each row.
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
      // What is left of both rows, at most 127 bytes. For width 200 the loop above ends at c =
      // 128; this one takes a full 64 bytes and then a masked 8. The template is read in whole
      // vectors, so its rows must be readable up to width rounded up to 64.
      for (; c < width; c += 64) {
        a0 = _mm512_dpbusd_epi32(a0, load_tail(w0 + c, width - c), _mm512_loadu_si512(t0 + c));
        a2 = _mm512_dpbusd_epi32(a2, load_tail(w1 + c, width - c), _mm512_loadu_si512(t1 + c));
      }
    }
    // An odd last row, with the same tail handling.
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
// `Red` is the bit position of red in each 32-bit pixel (0 for R, G, B, A
// bytes, 16 for B, G, R, X); green is always at 8.
template <int Red>
void grey_avx512(const std::uint8_t* px, std::size_t count, std::uint8_t* out) {
  const __m512i lo = _mm512_set1_epi32(0xff);
  const __m512 kr = _mm512_set1_ps(0.299f), kg = _mm512_set1_ps(0.587f), kb = _mm512_set1_ps(0.114f);
  const __m512 zero = _mm512_setzero_ps(), top = _mm512_set1_ps(255.0f);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // Sixteen pixels of four bytes each fill one vector, a pixel to a lane, which is why each
    // channel can be cut out with a shift and a mask.
    const __m512i v = _mm512_loadu_si512(px + i * 4);
    const __m512 r = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, Red), lo));
    const __m512 g = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, 8), lo));
    // Blue sits at the end opposite to red: bit 16 when Red is 0, bit 0 when Red is 16.
    const __m512 b = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, 16 - Red), lo));
    __m512 s = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(r, kr), _mm512_mul_ps(g, kg)), _mm512_mul_ps(b, kb));
    // The clamp has to come before the narrowing, which keeps only the low byte of each lane and
    // would wrap a value above 255. The conversion truncates: a pure red of 255 gives 76.245,
    // stored as 76.
    s = _mm512_min_ps(_mm512_max_ps(s, zero), top);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(s)));
  }
  // The last zero to fifteen pixels go through the scalar functions; the channel order is chosen
  // by the template argument, so both paths read a pixel the same way.
  for (; i < count; ++i) out[i] = Red == 0 ? grey_pixel(px + i * 4) : grey_bgrx_pixel(px + i * 4);
}

// Running sums of a row's bytes and of their squares, sixteen at a time:
// a scan within the vector (shifts by 1, 2, 4 and 8 lanes), plus the total
// so far broadcast from the previous sixteen.
void prefix_row_avx512(const std::uint8_t* row, std::uint32_t n, std::uint32_t* ps, std::uint32_t* pq) {
  const __m512i zero = _mm512_setzero_si512(), last = _mm512_set1_epi32(15);
  __m512i cs = zero, cq = zero;
  // Entry x holds the sum of the first x bytes, so the arrays have n + 1 entries and the bytes a
  // to b - 1 add up to ps[b] - ps[a]. This is also why the stores below go to x + 1.
  ps[0] = 0;
  pq[0] = 0;
  std::uint32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    __m512i s = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
    // A square is at most 65025, but the running total may pass 2^32: a row of 255s does so after
    // 66051 bytes. Unsigned wrapping leaves differences between entries right as long as the true
    // difference fits 32 bits.
    __m512i q = _mm512_mullo_epi32(s, s);
    // With zero as the low operand, alignr by 15 moves each lane up by one and brings in a 0. For
    // lanes 1, 2, 3, 4 this step gives 1, 3, 5, 7, and the next, which moves by two lanes, gives
    // 1, 3, 6, 10.
    s = _mm512_add_epi32(s, _mm512_alignr_epi32(s, zero, 15));
    q = _mm512_add_epi32(q, _mm512_alignr_epi32(q, zero, 15));
    s = _mm512_add_epi32(s, _mm512_alignr_epi32(s, zero, 14));
    q = _mm512_add_epi32(q, _mm512_alignr_epi32(q, zero, 14));
    s = _mm512_add_epi32(s, _mm512_alignr_epi32(s, zero, 12));
    q = _mm512_add_epi32(q, _mm512_alignr_epi32(q, zero, 12));
    // The carry joins only after the last shift of the scan; added earlier it would be counted
    // several times in the higher lanes.
    s = _mm512_add_epi32(_mm512_add_epi32(s, _mm512_alignr_epi32(s, zero, 8)), cs);
    q = _mm512_add_epi32(_mm512_add_epi32(q, _mm512_alignr_epi32(q, zero, 8)), cq);
    _mm512_storeu_si512(ps + x + 1, s);
    _mm512_storeu_si512(pq + x + 1, q);
    // Lane 15 is the total up to here, spread to every lane as the carry for the next sixteen.
    cs = _mm512_permutexvar_epi32(last, s);
    cq = _mm512_permutexvar_epi32(last, q);
  }
  // The scalar code goes on from x, where ps[x] and pq[x] are already in place, also when the row
  // is shorter than sixteen and x is still 0.
  prefix_from(row, x, n, ps, pq);
}

// Gives base + (hi - lo) for eight windows. The subtraction is done in 32 bits before widening, so
// it holds even if the running sum wrapped between the two: hi = 5 and lo = 2^32 - 3 give 8.
// Widening first would give a large negative number.
inline __m512d u32_diff_plus(const std::uint64_t* base, const std::uint32_t* hi, const std::uint32_t* lo) {
  const __m256i d = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo)));
  return _mm512_cvtepi64_pd(_mm512_add_epi64(_mm512_loadu_si512(base), _mm512_cvtepu32_epi64(d)));
}

// Eight windows at a time; the same arithmetic, operation for operation, as
// classify_loop, which does the rest.
void classify_avx512(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq, const std::uint64_t* us,
                     const std::uint64_t* uq, const std::uint32_t* ms_lo, const std::uint32_t* ms_hi,
                     const std::uint32_t* mq_lo, const std::uint32_t* mq_hi, const std::uint64_t* sc,
                     const std::uint64_t* qc, const std::int32_t* part, double n, double k, std::int64_t n_int,
                     std::int64_t nr, double st, double et, double srt, double ert, double target,
                     std::uint8_t* status) {
  const __m512d vn = _mm512_set1_pd(n), vk = _mm512_set1_pd(k), inv_n = _mm512_set1_pd(1.0 / n);
  const __m512d one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0), zero = _mm512_setzero_pd();
  const __m512d c_tol = _mm512_set1_pd(1e-3), c_tolq = _mm512_set1_pd(1e-12), c_mag = _mm512_set1_pd(1e-9);
  const __m512d c128 = _mm512_set1_pd(128.0), vst = _mm512_set1_pd(st), vet = _mm512_set1_pd(et);
  const __m512d vsrt = _mm512_set1_pd(srt), vert = _mm512_set1_pd(ert), vtarget = _mm512_set1_pd(target);
  // With nr 0 nothing remains to be bounded, and a factor of 0 makes the remainder term vanish
  // where a division would give a NaN or an infinity.
  const __m512d inv_nr = _mm512_set1_pd(nr > 0 ? 1.0 / static_cast<double>(nr) : 0.0);
  const __m512d abs_target = _mm512_set1_pd(target < 0 ? -target : target);
  const __m512i vn_int = _mm512_set1_epi64(n_int), vnr = _mm512_set1_epi64(nr);
  const __mmask8 can_prune = 0xff;  // with nr 0 the bound is the numerator itself
  std::uint32_t x = 0;
  for (; x + 8 <= nx; x += 8) {
    const __m512i sw_i = _mm512_loadu_si512(vs + x);
    const __m512i qw_i = _mm512_loadu_si512(vq + x);
    const __m512d sr = u32_diff_plus(us + x, ms_hi + x, ms_lo + x);
    const __m512d qr = u32_diff_plus(uq + x, mq_hi + x, mq_lo + x);
    const __m512d swd = _mm512_cvtepi64_pd(sw_i);
    const __m512d mw = _mm512_mul_pd(swd, inv_n);
    // This is qr - 2 mw sr + k mw^2, the sum of squared distances from the mean mw over k values
    // with sum sr and sum of squares qr. For the values 1, 1, 3, 3 and a mean of 2: 20 - 2 * (16 -
    // 8) = 4.
    const __m512d v =
        _mm512_sub_pd(qr, _mm512_mul_pd(mw, _mm512_sub_pd(_mm512_mul_pd(two, sr), _mm512_mul_pd(vk, mw))));
    const __m512d tol = _mm512_add_pd(c_tol, _mm512_mul_pd(c_tolq, qr));
    // A window counts as flat only when v is below 1 by more than the tolerance. The second mask
    // takes in everything up to 1 + tol, flat windows too, so the order in which the codes are
    // written below settles which applies. The tolerance grows with qr, as the rounding error in v
    // does.
    const __mmask8 flat = _mm512_cmp_pd_mask(v, _mm512_sub_pd(one, tol), _CMP_LT_OQ);
    const __mmask8 edge = _mm512_cmp_pd_mask(v, _mm512_add_pd(one, tol), _CMP_LE_OQ);
    // n times the sum of squares less the square of the sum, taken in 64-bit integers. The two
    // products can be large and nearly equal, so subtracting them as doubles could lose the digits
    // that matter; here only the difference is converted.
    const __m512d ew =
        _mm512_cvtepi64_pd(_mm512_sub_epi64(_mm512_mullo_epi64(vn_int, qw_i), _mm512_mullo_epi64(sw_i, sw_i)));
    // The lower limit of 0 keeps the square root from turning a negative value into a NaN.
    const __m512d denom = _mm512_sqrt_pd(_mm512_mul_pd(_mm512_max_pd(ew, zero), vet));
    const __m512i sc_i = _mm512_loadu_si512(sc + x);
    // What the window's sums hold beyond sc and qc, that is, the part whose products are not yet
    // in the partial sum and can only be bounded.
    const __m512i srw = _mm512_sub_epi64(sw_i, sc_i);
    const __m512i qrw = _mm512_sub_epi64(qw_i, _mm512_loadu_si512(qc + x));
    const __m512d erw =
        _mm512_cvtepi64_pd(_mm512_sub_epi64(_mm512_mullo_epi64(vnr, qrw), _mm512_mullo_epi64(srw, srw)));
    // Adding 128 times the pixel sum turns products with t - 128 into products with t. A pixel of
    // 10 against a value of 200 held as 72 gives 720 + 1280 = 2000.
    const __m512d pc = _mm512_add_pd(_mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(part + x))),
                                     _mm512_mul_pd(c128, _mm512_cvtepi64_pd(sc_i)));
    // By Cauchy-Schwarz, a sum of products over nr pairs is at most the product of the two sums
    // plus the root of the product of the two spreads, all divided by nr. The spreads here are erw
    // and ert, each in the form nr * sum of squares - square of the sum.
    const __m512d rest = _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi64_pd(srw), vsrt),
                                                     _mm512_sqrt_pd(_mm512_mul_pd(_mm512_max_pd(erw, zero), vert))),
                                       inv_nr);
    const __m512d swst = _mm512_mul_pd(swd, vst);
    const __m512d ub = _mm512_sub_pd(_mm512_mul_pd(vn, _mm512_add_pd(pc, rest)), swst);
    // ub is a difference of large terms, so its rounding error follows their size and not its own.
    // mag adds up their absolute values, and 1e-9 of that is allowed as a margin before a window
    // is dropped.
    const __m512d mag = _mm512_add_pd(
        _mm512_add_pd(_mm512_mul_pd(vn, _mm512_add_pd(_mm512_abs_pd(pc), _mm512_abs_pd(rest))), _mm512_abs_pd(swst)),
        _mm512_mul_pd(abs_target, denom));
    // Comparing with target * denom avoids a division, so a denominator of 0 needs no special
    // case. The ordered comparison is false for a NaN, which leaves such a window unpruned.
    const __mmask8 pruned = can_prune & _mm512_cmp_pd_mask(_mm512_add_pd(ub, _mm512_mul_pd(c_mag, mag)),
                                                           _mm512_mul_pd(vtarget, denom), _CMP_LT_OQ);
    __m512i code = _mm512_set1_epi64(kAlive);
    // Later moves overwrite earlier ones, so flat wins over near-edge and near-edge over pruned.
    // Flat has to be last because every flat window is in the edge mask too.
    code = _mm512_mask_mov_epi64(code, pruned, _mm512_set1_epi64(kPruned));
    code = _mm512_mask_mov_epi64(code, edge, _mm512_set1_epi64(kNearEdge));
    code = _mm512_mask_mov_epi64(code, flat, _mm512_set1_epi64(kFlat));
    // The eight codes narrow to eight bytes, and this store writes just those, leaving the status
    // of later windows alone.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(status + x), _mm512_cvtepi64_epi8(code));
  }
  // All the per-window arrays advance by x together. For nx = 20 the vector loop does 16 windows
  // and the last 4 are done here; the count may also be 0.
  classify_loop(nx - x, vs + x, vq + x, us + x, uq + x, ms_lo + x, ms_hi + x, mq_lo + x, mq_hi + x, sc + x, qc + x,
                part + x, n, k, n_int, nr, st, et, srt, ert, target, status + x);
}

// The FFT's classification eight windows at a time, operation for
// operation as classify_fft_loop, which does the rest.
void classify_fft_avx512(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq, const std::uint64_t* us,
                         const std::uint64_t* uq, const std::uint32_t* ms_lo, const std::uint32_t* ms_hi,
                         const std::uint32_t* mq_lo, const std::uint32_t* mq_hi, const float* c, double k,
                         std::int64_t n_int, double et, double bound, double target, std::uint8_t* status) {
  const double n = static_cast<double>(n_int);
  const __m512d vn = _mm512_set1_pd(n), vk = _mm512_set1_pd(k), inv_n = _mm512_set1_pd(1.0 / n);
  const __m512d one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0), zero = _mm512_setzero_pd();
  const __m512d c_tol = _mm512_set1_pd(1e-3), c_tolq = _mm512_set1_pd(1e-12), c_mag = _mm512_set1_pd(1e-9);
  const __m512d vet = _mm512_set1_pd(et), vbound = _mm512_set1_pd(bound), flt = _mm512_set1_pd(0x1p-23);
  const __m512d vtarget = _mm512_set1_pd(target), abs_target = _mm512_set1_pd(target < 0 ? -target : target);
  const __m512i vn_int = _mm512_set1_epi64(n_int);
  std::uint32_t x = 0;
  for (; x + 8 <= nx; x += 8) {
    const __m512i sw_i = _mm512_loadu_si512(vs + x);
    const __m512d sr = u32_diff_plus(us + x, ms_hi + x, ms_lo + x);
    const __m512d qr = u32_diff_plus(uq + x, mq_hi + x, mq_lo + x);
    const __m512d mw = _mm512_mul_pd(_mm512_cvtepi64_pd(sw_i), inv_n);
    const __m512d v =
        _mm512_sub_pd(qr, _mm512_mul_pd(mw, _mm512_sub_pd(_mm512_mul_pd(two, sr), _mm512_mul_pd(vk, mw))));
    const __m512d tol = _mm512_add_pd(c_tol, _mm512_mul_pd(c_tolq, qr));
    const __mmask8 flat = _mm512_cmp_pd_mask(v, _mm512_sub_pd(one, tol), _CMP_LT_OQ);
    const __mmask8 edge = _mm512_cmp_pd_mask(v, _mm512_add_pd(one, tol), _CMP_LE_OQ);
    const __m512d ew = _mm512_cvtepi64_pd(
        _mm512_sub_epi64(_mm512_mullo_epi64(vn_int, _mm512_loadu_si512(vq + x)), _mm512_mullo_epi64(sw_i, sw_i)));
    const __m512d denom = _mm512_sqrt_pd(_mm512_mul_pd(_mm512_max_pd(ew, zero), vet));
    const __m512d cv = _mm512_cvtps_pd(_mm256_loadu_ps(c + x));
    // The correlation is raised by the caller's bound and by 2^-23 of its own size, the spacing of
    // floats near 1, before it is scaled by n. top is therefore meant as an upper limit and not as
    // the score itself.
    const __m512d top =
        _mm512_mul_pd(vn, _mm512_add_pd(_mm512_add_pd(cv, vbound), _mm512_mul_pd(_mm512_abs_pd(cv), flt)));
    // A further margin of 1e-9 of the sizes involved covers the rounding in this arithmetic, so a
    // window close to the target stays in.
    const __m512d reach =
        _mm512_add_pd(top, _mm512_mul_pd(c_mag, _mm512_add_pd(_mm512_abs_pd(top), _mm512_mul_pd(abs_target, denom))));
    const __mmask8 out = _mm512_cmp_pd_mask(reach, _mm512_mul_pd(vtarget, denom), _CMP_LT_OQ);
    __m512i code = _mm512_set1_epi64(kAlive);
    // The order differs from classify_avx512: here pruned overwrites near-edge, so a window that
    // is both is dropped. Flat still wins over the two.
    code = _mm512_mask_mov_epi64(code, edge, _mm512_set1_epi64(kNearEdge));
    code = _mm512_mask_mov_epi64(code, out, _mm512_set1_epi64(kPruned));
    code = _mm512_mask_mov_epi64(code, flat, _mm512_set1_epi64(kFlat));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(status + x), _mm512_cvtepi64_epi8(code));
  }
  classify_fft_loop(nx - x, vs + x, vq + x, us + x, uq + x, ms_lo + x, ms_hi + x, mq_lo + x, mq_hi + x, c + x, k, n_int,
                    et, bound, target, status + x);
}

// p[b + l] - p[a + l] for l < 8, as doubles.
inline __m512d block_diff(const std::uint32_t* p, std::uint32_t a, std::uint32_t b) {
  // The difference wraps in 32 bits and is then converted as unsigned, so a wrapped running sum
  // does no harm and differences from 2^31 up stay positive.
  return _mm512_cvtepu32_pd(_mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + b)),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + a))));
}

// 1 / sqrt(x) for x > 0 from the estimate (relative error e below 2^-14)
// and one Newton step, which leaves an error of about 1.5 e^2 < 2^-27: a
// fraction of a square root's and a division's cost.
inline __m512d rsqrt_fine(__m512d x) {
  const __m512d y = _mm512_rsqrt14_pd(x);
  // The step is y * (1.5 - 0.5 x y^2). For x = 4 and a rough y of 0.49, x y^2 is 0.9604 and the
  // result 0.4997, against a true 0.5. An x of 0 must be kept out or masked by the caller: its
  // estimate is infinite and the product a NaN.
  const __m512d xyy = _mm512_mul_pd(_mm512_mul_pd(x, y), y);
  return _mm512_mul_pd(y, _mm512_sub_pd(_mm512_set1_pd(1.5), _mm512_mul_pd(_mm512_set1_pd(0.5), xyy)));
}
// Above any error rsqrt_fine leaves.
constexpr double kRsqrtError = 0x1p-25;

// The square root of x >= 0, a little above it: a bound only needs to stay
// on the high side.
inline __m512d sqrt_above(__m512d x) {
  // Multiplying x by its reciprocal root saves the square root. The mask puts 0 where x is 0, in
  // place of the NaN that infinity times 0 would give.
  const __m512d root = _mm512_maskz_mul_pd(_mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_GT_OQ), x, rsqrt_fine(x));
  return _mm512_mul_pd(root, _mm512_set1_pd(1.0 + kRsqrtError));
}

// Eight windows' bounds over their denominators, to floats rounded up.
inline void block_finish(__m512d sw, __m512d qw, __m512d lin, __m512d rt, double n, double et, double dmax,
                         float* out) {
  const __m512d zero = _mm512_setzero_pd();
  const __m512d vn = _mm512_set1_pd(n), vet = _mm512_set1_pd(et), vdmax = _mm512_set1_pd(dmax);
  // ew below n means that the squared distances from the mean add up to less than 1, the limit
  // used for flat windows; the small factor takes in values that rounding has put just above it.
  const __m512d nlim = _mm512_set1_pd(n * (1.0 + 1e-9));
  const __m512d c11 = _mm512_set1_pd(1e-11), c9 = _mm512_set1_pd(1.001e-9), tiny = _mm512_set1_pd(0x1p-20);
  const __m512d grow = _mm512_set1_pd(1.0 + 0x1p-20), err = _mm512_set1_pd(kRsqrtError);
  const __m512d pinf = _mm512_set1_pd(__builtin_inf());
  const __m512d ew = _mm512_sub_pd(_mm512_mul_pd(vn, qw), _mm512_mul_pd(sw, sw));
  const __m512d nr = _mm512_mul_pd(vn, rt);
  const __mmask8 pos = _mm512_cmp_pd_mask(ew, zero, _CMP_GT_OQ);
  // The denominator's reciprocal the same way; its error is added back to
  // the quotient on whichever side raises it.
  const __m512d d2 = _mm512_mul_pd(_mm512_mask_blend_pd(pos, _mm512_set1_pd(1.0), ew), vet);
  const __m512d inv = rsqrt_fine(d2);
  const __m512d den = _mm512_maskz_mul_pd(pos, d2, inv);
  // Room for rounding in the numerator, in proportion to the largest terms that go into it and to
  // the denominator.
  const __m512d slack =
      _mm512_add_pd(_mm512_mul_pd(c11, _mm512_add_pd(_mm512_mul_pd(sw, vdmax), nr)), _mm512_mul_pd(c9, den));
  const __m512d top = _mm512_add_pd(_mm512_add_pd(lin, nr), slack);
  const __m512d q = _mm512_mul_pd(top, inv);
  // The quotient may be negative, and then an inverse that is too large lowers it. Adding a share
  // of the absolute value moves it up for either sign.
  const __m512d v = _mm512_add_pd(q, _mm512_mul_pd(_mm512_abs_pd(q), err));
  // For v = 0.5 this adds 1.5 * 2^-20. For v = -1 the factor and the added term cancel, so from -1
  // upwards f is not below v.
  __m512d f = _mm512_add_pd(_mm512_mul_pd(v, grow), tiny);
  // These two blends depend on their order. Windows under the limit first get plus infinity, which
  // no finite target can rule out; those with ew at or below 0 are under it too and are then
  // changed to minus infinity.
  f = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(ew, nlim, _CMP_LT_OQ), f, pinf);
  f = _mm512_mask_blend_pd(pos, _mm512_sub_pd(zero, pinf), f);
  // To single precision rounding up, so that no bound shrinks.
  _mm256_storeu_ps(out, _mm512_cvt_roundpd_ps(f, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));
}

// The block bound of sixteen windows side by side (two sets of eight).
void block_bound_avx512(std::uint32_t gx, std::uint32_t gy, const std::uint32_t* bx0, const std::uint32_t* bx1,
                        std::uint32_t tw, const double* inv_m, const double* d, double wt, const std::uint32_t* ss,
                        const std::uint32_t* sq, std::size_t stride, std::uint32_t x0, double n, double et, double dmax,
                        float* u) {
  const __m512d zero = _mm512_setzero_pd();
  // For each set: sw is the windows' sum, qw their sum of squares, lin the block sums weighted by
  // d, and bw the squared block sums weighted by inv_m.
  __m512d sw0 = zero, sw1 = zero, qw0 = zero, qw1 = zero, lin0 = zero, lin1 = zero, bw0 = zero, bw1 = zero;
  for (std::uint32_t j = 0; j < gy; ++j) {
    const std::uint32_t* rs = ss + j * stride + x0;
    const std::uint32_t* rq = sq + j * stride + x0;
    // The whole width comes from one difference of running sums, apart from the blocks. The second
    // set reads up to entry x0 + tw + 15 of each row.
    sw0 = _mm512_add_pd(sw0, block_diff(rs, 0, tw));
    sw1 = _mm512_add_pd(sw1, block_diff(rs + 8, 0, tw));
    qw0 = _mm512_add_pd(qw0, block_diff(rq, 0, tw));
    qw1 = _mm512_add_pd(qw1, block_diff(rq + 8, 0, tw));
    for (std::uint32_t i = 0; i < gx; ++i) {
      // The per-block weights lie row by row, gx to a row.
      const std::size_t k = std::size_t{j} * gx + i;
      const __m512d vi = _mm512_set1_pd(inv_m[k]), vd = _mm512_set1_pd(d[k]);
      const std::uint32_t a = bx0[i], b = bx1[i];
      const __m512d s0 = block_diff(rs, a, b), s1 = block_diff(rs + 8, a, b);
      lin0 = _mm512_add_pd(lin0, _mm512_mul_pd(s0, vd));
      lin1 = _mm512_add_pd(lin1, _mm512_mul_pd(s1, vd));
      // With inv_m as one over a block's pixel count, this is the sum of squares the block would
      // have if all its pixels equalled their mean. For pixels 1 and 3 that is 16 / 2 = 8 of their
      // 10, leaving 2 as variation inside the block.
      bw0 = _mm512_add_pd(bw0, _mm512_mul_pd(_mm512_mul_pd(s0, s0), vi));
      bw1 = _mm512_add_pd(bw1, _mm512_mul_pd(_mm512_mul_pd(s1, s1), vi));
    }
  }
  // The windows' energy within their blocks, and its share of the bound.
  const __m512d vwt = _mm512_set1_pd(wt), eps = _mm512_set1_pd(1e-12);
  // Rounding can push the difference below 0 or a little too low, so it is cut off at 0 and raised
  // by a tiny share of qw. Too small a value here would make the bound too low.
  const __m512d w0 = _mm512_add_pd(_mm512_max_pd(_mm512_sub_pd(qw0, bw0), zero), _mm512_mul_pd(eps, qw0));
  const __m512d w1 = _mm512_add_pd(_mm512_max_pd(_mm512_sub_pd(qw1, bw1), zero), _mm512_mul_pd(eps, qw1));
  // The root of the two energies' product limits, by Cauchy-Schwarz, what the detail inside the
  // blocks can add to the linear term. Sixteen floats are written to u in all.
  block_finish(sw0, qw0, lin0, sqrt_above(_mm512_mul_pd(w0, vwt)), n, et, dmax, u);
  block_finish(sw1, qw1, lin1, sqrt_above(_mm512_mul_pd(w1, vwt)), n, et, dmax, u + 8);
}

// Eight vectors of eight doubles transposed in place.
inline void transpose8(__m512d& r0, __m512d& r1, __m512d& r2, __m512d& r3, __m512d& r4, __m512d& r5, __m512d& r6,
                       __m512d& r7) {
  const __m512d t0 = _mm512_unpacklo_pd(r0, r1), t1 = _mm512_unpackhi_pd(r0, r1);
  const __m512d t2 = _mm512_unpacklo_pd(r2, r3), t3 = _mm512_unpackhi_pd(r2, r3);
  const __m512d t4 = _mm512_unpacklo_pd(r4, r5), t5 = _mm512_unpackhi_pd(r4, r5);
  const __m512d t6 = _mm512_unpacklo_pd(r6, r7), t7 = _mm512_unpackhi_pd(r6, r7);
  // The arguments run from lane 7 down to lane 0, and indices from 8 up pick from the second
  // source. lo therefore takes lanes 0, 1, 8, 9, 4, 5, 12, 13, which makes u0 hold columns 0 and 4
  // of the first four rows; u1 holds 2 and 6, u2 holds 1 and 5, u3 holds 3 and 7.
  const __m512i lo = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0), hi = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
  const __m512d u0 = _mm512_permutex2var_pd(t0, lo, t2), u1 = _mm512_permutex2var_pd(t0, hi, t2);
  const __m512d u2 = _mm512_permutex2var_pd(t1, lo, t3), u3 = _mm512_permutex2var_pd(t1, hi, t3);
  const __m512d v0 = _mm512_permutex2var_pd(t4, lo, t6), v1 = _mm512_permutex2var_pd(t4, hi, t6);
  const __m512d v2 = _mm512_permutex2var_pd(t5, lo, t7), v3 = _mm512_permutex2var_pd(t5, hi, t7);
  const __m512i first = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0),
                second = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
  // Each result joins a half from rows 0 to 3 with the matching half from rows 4 to 7: the low
  // halves give columns 0 to 3, the high halves columns 4 to 7.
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
void to_lanes_avx512(const double* rows, std::size_t stride, std::size_t live, std::size_t cols, std::size_t n,
                     double* lanes) {
  const __m512d zero = _mm512_setzero_pd();
  for (std::size_t u0 = 0; u0 < n; u0 += L) {
    // Columns past the data are written as zeros without reading rows, so lanes is filled for the
    // whole of n.
    if (u0 >= cols) {
      for (std::size_t j = 0; j < L; ++j) _mm512_storeu_pd(lanes + (u0 + j) * L, zero);
      continue;
    }
    __m512d r[L];
    // Rows from live on are not read either. With live = 5, lanes 5, 6 and 7 of each group are
    // zero.
    for (std::size_t l = 0; l < L; ++l) r[l] = l < live ? _mm512_loadu_pd(rows + l * stride + u0) : zero;
    __m512d r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4], r5 = r[5], r6 = r[6], r7 = r[7];
    transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
    // After the transpose, register j holds column u0 + j of all the rows, which belongs at (u0 +
    // j) * L.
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
void from_lanes_avx512(const double* lanes, std::size_t n, std::size_t live, double sign, double* rows,
                       std::size_t stride) {
  const __m512d k = _mm512_set1_pd(sign);
  for (std::size_t u0 = 0; u0 < n; u0 += L) {
    const double* s = lanes + u0 * L;
    __m512d r0 = _mm512_loadu_pd(s), r1 = _mm512_loadu_pd(s + L), r2 = _mm512_loadu_pd(s + 2 * L);
    __m512d r3 = _mm512_loadu_pd(s + 3 * L), r4 = _mm512_loadu_pd(s + 4 * L), r5 = _mm512_loadu_pd(s + 5 * L);
    __m512d r6 = _mm512_loadu_pd(s + 6 * L), r7 = _mm512_loadu_pd(s + 7 * L);
    // A transpose undoes itself, so the step that built the lanes also turns them back into rows.
    transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
    const __m512d out[L] = {r0, r1, r2, r3, r4, r5, r6, r7};
    // Only live rows are stored, so rows needs no room for the zero lanes. Each store covers a
    // full vector, so n has to be a multiple of L here too.
    for (std::size_t l = 0; l < live; ++l) _mm512_storeu_pd(rows + l * stride + u0, _mm512_mul_pd(out[l], k));
  }
}

}  // namespace

// constinit makes the compiler build the table, so it is ready before any code runs at start-up.
// The kernels are passed by position, and the two grey variants have the same signature: swapping
// them would compile and exchange red and blue.
constinit const Kernels kAvx512Kernels =
    vector_kernels(Isa::Avx512, &dot_avx512, &batch_avx512, &classify_avx512, &classify_fft_avx512,
                   &flat_row_loop,  // vectorised as it stands: this level converts 64-bit lanes
                   &block_bound_avx512, &grey_avx512<0>, &grey_avx512<16>, &prefix_row_avx512, &to_lanes_avx512,
                   &from_lanes_avx512);

}  // namespace velistra::engine::detail
