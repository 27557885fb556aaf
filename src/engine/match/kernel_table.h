#pragma once
// The search's inner loops as one table per processor level. Each level's
// table is built in a file of its own, compiled for that level; this header
// holds nothing but plain types, so that no inline function compiled for
// one level can stand in for another's.
#include <cstddef>
#include <cstdint>

namespace velistra::engine::detail {

// Processor levels, the best last. Each above the portable one includes
// AVX2; AVX-VNNI (the 256-bit byte dot product) and AVX-512 are apart: a
// processor may have either without the other.
enum class Isa : std::uint8_t { Portable, Avx2, AvxVnni, Avx512 };

// Sum over the listed template rows j of window(i, j) * tmpl(i, j), i < width.
// `window` points at the window's top-left pixel; `tmpl` holds t - 128 with
// rows padded with zeros to `tmpl_stride`, a multiple of 64. Reads up to 63
// bytes past each window row.
using DotKernel = std::int64_t (*)(const std::uint8_t* window, std::size_t window_stride, const std::int8_t* tmpl,
                                   std::size_t tmpl_stride, std::uint32_t width, const std::uint32_t* rows,
                                   std::uint32_t count);
// For the `count` windows starting at `origin` (the top-left pixel of the
// first one) and stepping one pixel right: out[x] = the same sum over the
// listed rows. `pairs` holds the same template prepared once per search:
// bytes 2q and 2q + 1 of each row as two 16-bit values of one 32-bit word,
// tmpl_stride / 2 words a row (template_pairs). Reads up to 68 bytes past
// each row of the last window and writes up to 63 values past `count`; the
// caller pads both.
using BatchKernel = void (*)(const std::uint8_t* origin, std::size_t stride, const std::int8_t* tmpl,
                             std::size_t tmpl_stride, const std::int32_t* pairs, std::uint32_t width,
                             const std::uint32_t* rows, std::uint32_t nrows, std::uint32_t count, std::int32_t* out);

// Sorts every window of one window row into flat (its upper part), close to
// the flat test's edge, dropped by the bound after the first rows, or alive.
enum : std::uint8_t { kFlat = 0, kNearEdge = 1, kPruned = 2, kAlive = 3 };
using ClassifyRow = void (*)(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq,
                             const std::uint64_t* us, const std::uint64_t* uq, const std::uint32_t* ms_lo,
                             const std::uint32_t* ms_hi, const std::uint32_t* mq_lo, const std::uint32_t* mq_hi,
                             const std::uint64_t* sc, const std::uint64_t* qc, const std::int32_t* part, double n,
                             double k, std::int64_t n_int, std::int64_t nr, double st, double et, double srt,
                             double ert, double target, std::uint8_t* status);
// The same sorting from the frequency-domain sums `c` and their error bound.
using ClassifyFftRow = void (*)(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq,
                                const std::uint64_t* us, const std::uint64_t* uq, const std::uint32_t* ms_lo,
                                const std::uint32_t* ms_hi, const std::uint32_t* mq_lo, const std::uint32_t* mq_hi,
                                const float* c, double k, std::int64_t n_int, double et, double bound, double target,
                                std::uint8_t* status);

// flat[x] = 1 where window x of the row is flat by the classifications'
// test with room to spare (twice its tolerance), so that they call it flat
// whatever its other sums; 0 elsewhere. Such windows need no sums at all.
using FlatRow = void (*)(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* us, const std::uint64_t* uq,
                         const std::uint32_t* ms_lo, const std::uint32_t* ms_hi, const std::uint32_t* mq_lo,
                         const std::uint32_t* mq_hi, double n, double k, std::uint8_t* flat);

// The block bound (see template_match_fast.cpp) of the sixteen windows
// x0 .. x0 + 15 of a row, from the running sums `ss`, `sq` of each block
// row (rows `stride` apart); u[] gets each bound over its window's
// denominator, rounded up, -inf for a window of one grey, +inf where the
// denominator is too small to say. Levels may differ in the last bits, never
// below the bound.
using BlockBoundKernel = void (*)(std::uint32_t gx, std::uint32_t gy, const std::uint32_t* bx0,
                                  const std::uint32_t* bx1, std::uint32_t tw, const double* inv_m, const double* d,
                                  double wt, const std::uint32_t* ss, const std::uint32_t* sq, std::size_t stride,
                                  std::uint32_t x0, double n, double et, double dmax, float* u);

// a[x] += (or -=) hi_s[x] - lo_s[x], b[x] likewise from the squares.
using RowSumsKernel = void (*)(std::uint32_t nx, const std::uint32_t* lo_s, const std::uint32_t* hi_s,
                               const std::uint32_t* lo_q, const std::uint32_t* hi_q, std::uint64_t* a,
                               std::uint64_t* b);
// a[x] += (in_s[x + tw] - in_s[x]) - (out_s[x + tw] - out_s[x]), b[x]
// likewise from the squares: a row out of each window's sums, one in.
using SlideRowSumsKernel = void (*)(std::uint32_t nx, std::uint32_t tw, const std::uint32_t* out_s,
                                    const std::uint32_t* out_q, const std::uint32_t* in_s, const std::uint32_t* in_q,
                                    std::uint64_t* a, std::uint64_t* b);
// a[x] = sum over r < count of s_rows[r][x + tw] - s_rows[r][x], b[x]
// likewise from q_rows, in one pass; every such sum must stay below 2^32.
using RowsSumsKernel = void (*)(std::uint32_t nx, std::uint32_t tw, const std::uint32_t* const* s_rows,
                                const std::uint32_t* const* q_rows, std::uint32_t count, std::uint64_t* a,
                                std::uint64_t* b);
// ss[c] += (or -=) ps[c], sq[c] likewise, c < len.
using StripKernel = void (*)(std::uint32_t len, const std::uint32_t* ps, const std::uint32_t* pq, std::uint32_t* ss,
                             std::uint32_t* sq);
// Grey bytes of `count` pixels, byte for byte as `to_grayscale`.
using GreyKernel = void (*)(const std::uint8_t* pixels, std::size_t count, std::uint8_t* out);
// ps[i] and pq[i] = the sums of row[0 .. i - 1] and of their squares, i <= n.
using PrefixKernel = void (*)(const std::uint8_t* row, std::uint32_t n, std::uint32_t* ps, std::uint32_t* pq);

// The FFT: kFftLanes independent transforms side by side; element e of lane
// l is re[e * kFftLanes + l], im[...].
inline constexpr std::size_t kFftLanes = 8;
struct FftStage {
  unsigned radix;
  std::size_t m;     // length after this stage / radix
  const double* wr;  // twiddles w^(q*j), q < m, j < radix
  const double* wi;
};
struct FftStagesView {
  std::size_t n;
  const FftStage* stages;
  std::size_t count;
};
// Forward transforms of plan.n long lanes; (tr, ti) is scratch of the same size.
using FftKernel = void (*)(const FftStagesView& plan, double* re, double* im, double* tr, double* ti);
// Columns a0 .. a0 + L - 1 and a0 + L .. of the grey screen, less 128, as the
// real and imaginary lanes of one column transform; zero outside `rows` x
// `cols`. Gives the sum of the squared values.
using ScreenColumnsKernel = std::int64_t (*)(const std::uint8_t* g, std::size_t sw, std::size_t a0, std::size_t rows,
                                             std::size_t cols, std::size_t hp, double* re, double* im);
// The two real columns' spectra from their joint transform z, rows 0 .. k_rows - 1.
using SplitColumnsKernel = void (*)(std::size_t hp, std::size_t k_rows, const double* zr, const double* zi, double* fr,
                                    double* fi, std::size_t wp, std::size_t a0);
// conj(S * conj(T)) = conj(S) * T, lane by lane, in place in (re, im).
using MultiplyKernel = void (*)(std::size_t n, double* re, double* im, const double* tre, const double* tim);
// Both halves of the column spectra a0 .. a0 + 2L - 1 (the missing one from
// its mirror) as one conjugated complex column.
using JoinColumnsKernel = void (*)(std::size_t hp, std::size_t k_rows, const double* fr, const double* fi,
                                   std::size_t wp, std::size_t a0, double* zr, double* zi);
// The two real columns of the inverse, scaled, into the window sums.
using StoreColumnsKernel = void (*)(std::size_t ny, std::size_t nx, std::size_t a0, const double* zr, const double* zi,
                                    double scale, float* out);
// lanes[u * L + l] = rows[l * stride + u] for l < live and u < cols, else
// zero, for u < n (cols and n multiples of L).
using ToLanesKernel = void (*)(const double* rows, std::size_t stride, std::size_t live, std::size_t cols,
                               std::size_t n, double* lanes);
// rows[l * stride + u] = sign * lanes[u * L + l] for l < live, u < n.
using FromLanesKernel = void (*)(const double* lanes, std::size_t n, std::size_t live, double sign, double* rows,
                                 std::size_t stride);

struct Kernels {
  Isa isa;
  DotKernel dot;
  BatchKernel batch;
  ClassifyRow classify;
  ClassifyFftRow classify_fft;
  FlatRow flat_row;
  BlockBoundKernel block_bound;
  RowSumsKernel add_row_sums, sub_row_sums;
  SlideRowSumsKernel slide_row_sums;
  RowsSumsKernel rows_sums;
  StripKernel strip_add, strip_sub;
  GreyKernel grey_rgba, grey_bgrx;
  PrefixKernel prefix_row;
  FftKernel fft;
  ScreenColumnsKernel screen_columns;
  SplitColumnsKernel split_columns;
  MultiplyKernel multiply_spectra;
  JoinColumnsKernel join_columns;
  StoreColumnsKernel store_columns;
  ToLanesKernel to_lanes;
  FromLanesKernel from_lanes;
};

extern const Kernels kPortableKernels;
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;
// The AVX-VNNI level's own sums; its table is AVX2's with these.
extern const DotKernel kAvxVnniDot;
extern const BatchKernel kAvxVnniBatch;

}  // namespace velistra::engine::detail
