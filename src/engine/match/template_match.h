#pragma once
// Finding a template image inside a screen image by zero-mean normalised
// cross-correlation. `find_template` is the production matcher; it returns the
// same point as `find_template_reference`, the plain step-by-step search kept
// as the yardstick for tests and benchmarks.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/image.h"

namespace velistra::engine {

struct MatchPoint {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool operator==(const MatchPoint&) const = default;
};

// Grey bytes of an RGBA buffer, one per complete 4-byte group:
// g = (R*0.299 + G*0.587) + B*0.114 in single precision, clamped, truncated.
std::vector<std::uint8_t> to_grayscale(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

// Centre of the best window scoring strictly above `threshold`; among equal
// scores the topmost, then leftmost window wins. Both buffers hold
// width * height * 4 RGBA bytes; nothing outside them is read.
std::optional<MatchPoint> find_template(std::span<const std::uint8_t> screen, std::uint32_t screen_width,
                                        std::uint32_t screen_height, std::span<const std::uint8_t> templ,
                                        std::uint32_t templ_width, std::uint32_t templ_height, double threshold);

// The same on two images: the centre of `templ`'s best match on `screen`.
std::optional<MatchPoint> find_template(const RgbaImage& screen, const RgbaImage& templ, double threshold);

// The same point as find_template on these pixels copied to RGBA, without
// the copy: the grey image is read straight from them.
std::optional<MatchPoint> find_template(const PixelView& screen, const RgbaImage& templ, double threshold);

// The literal search: every window, sequential double accumulation.
std::optional<MatchPoint> find_template_reference(std::span<const std::uint8_t> screen, std::uint32_t screen_width,
                                                  std::uint32_t screen_height, std::span<const std::uint8_t> templ,
                                                  std::uint32_t templ_width, std::uint32_t templ_height,
                                                  double threshold);

namespace detail {

// A grey template with the statistics the literal score needs.
struct GreyTemplate {
  const std::uint8_t* grey = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double n = 0;       // width * height
  double mean = 0;    // sequential sum / n
  double energy = 0;  // sequential sum of squared deviations
};

// Mean and energy exactly as the literal search computes them.
GreyTemplate grey_template_stats(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height);

// The literal score of the window at (x, y), or nothing when the window is
// dropped as nearly flat. `grey` is the screen image, `stride` its width.
std::optional<double> literal_window_score(const std::uint8_t* grey, std::uint32_t stride, std::uint32_t x,
                                           std::uint32_t y, const GreyTemplate& t);

// Sum over the listed template rows j of window(i, j) * tmpl(i, j), i < width.
// `window` points at the window's top-left pixel; `tmpl` holds t - 128 with
// rows padded to `tmpl_stride`, a multiple of 64.
using DotKernel = std::int64_t (*)(const std::uint8_t* window, std::size_t window_stride, const std::int8_t* tmpl,
                                   std::size_t tmpl_stride, std::uint32_t width, const std::uint32_t* rows,
                                   std::uint32_t count);
// For the `count` windows starting at `origin` (the top-left pixel of the
// first one) and stepping one pixel right: out[x] = the same sum over the
// listed rows. Reads up to 68 bytes past each row of the last window and
// writes up to 63 values past `count`; the caller pads both.
using BatchKernel = void (*)(const std::uint8_t* origin, std::size_t stride, const std::int8_t* tmpl,
                             std::size_t tmpl_stride, std::uint32_t width, const std::uint32_t* rows,
                             std::uint32_t nrows, std::uint32_t count, std::int32_t* out);
// The fastest kernels this processor runs, or the portable ones.
DotKernel select_dot_kernel();
DotKernel portable_dot_kernel();
BatchKernel select_batch_kernel();
BatchKernel portable_batch_kernel();

// Sorts every window of one window row into flat (its upper part), close to
// the flat test's edge, dropped by the bound after the first rows, or alive.
enum : std::uint8_t { kFlat = 0, kNearEdge = 1, kPruned = 2, kAlive = 3 };
using ClassifyRow = void (*)(std::uint32_t nx, const std::uint64_t* vs, const std::uint64_t* vq,
                             const std::uint64_t* us, const std::uint64_t* uq, const std::uint32_t* ms_lo,
                             const std::uint32_t* ms_hi, const std::uint32_t* mq_lo, const std::uint32_t* mq_hi,
                             const std::uint64_t* sc, const std::uint64_t* qc, const std::int32_t* part, double n,
                             double k, std::int64_t n_int, std::int64_t nr, double st, double et, double srt,
                             double ert, double target, std::uint8_t* status);
// The AVX-512 build of the classification, or nullptr on other processors.
ClassifyRow select_classify_row();

// The block bound (see template_match_fast.cpp) of the sixteen windows
// x0 .. x0 + 15 of a row, from the running sums `ss`, `sq` of each block
// row (rows `stride` apart); u[] gets each bound over its window's
// denominator, rounded up, -inf for a window of one grey, +inf where the
// denominator is too small to say. nullptr on processors without AVX-512.
using BlockBoundKernel = void (*)(std::uint32_t gx, std::uint32_t gy, const std::uint32_t* bx0,
                                  const std::uint32_t* bx1, std::uint32_t tw, const double* inv_m, const double* d,
                                  double wt, const std::uint32_t* ss, const std::uint32_t* sq, std::size_t stride,
                                  std::uint32_t x0, double n, double et, double dmax, float* u);
BlockBoundKernel select_block_bound_kernel();

// Grey conversion of `count` RGBA pixels, byte for byte as `to_grayscale`.
void grey_rows(const std::uint8_t* rgba, std::size_t count, std::uint8_t* out);
// The same for B, G, R, X pixels.
void grey_rows_bgrx(const std::uint8_t* bgrx, std::size_t count, std::uint8_t* out);
// ps[i] and pq[i] = the sums of row[0 .. i - 1] and of their squares, i <= n.
void prefix_row(const std::uint8_t* row, std::uint32_t n, std::uint32_t* ps, std::uint32_t* pq);

// The processor's own build of a kernel, chosen at run time. Windows
// executables have no ifunc to choose a clone with, and GCC there cannot
// realign the stack for spilled AVX registers: they keep the portable
// kernels, which give the same results.
#ifdef _WIN32
#define VELISTRA_CLONES
inline constexpr bool kVectorKernels = false;
#else
#define VELISTRA_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
inline constexpr bool kVectorKernels = true;
#endif

// Grow-only scratch memory for screen-sized buffers, on huge pages where
// the system offers them: the searches walk these buffers down their
// columns, and with small pages nearly every row is a page of its own.
class HugeBuffer {
 public:
  HugeBuffer() = default;
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;
  ~HugeBuffer();
  // Room for `count` values; what it held is kept only when it had room.
  template <class T>
  T* reserve(std::size_t count) {
    return static_cast<T*>(reserve_bytes(count * sizeof(T)));
  }

 private:
  void* reserve_bytes(std::size_t bytes);
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

struct MatchOptions {
  // Bounds: every window's block bound first, then exact scores only where
  // it leaves a window in play (Automatic takes it for large templates and
  // falls back to the FFT where the bound leaves too many).
  enum class Method { Automatic, Direct, Fft, Bounds };
  unsigned threads = 1;               // at most this many (never more than window rows)
  bool portable_kernel = false;       // skip the processor-specific inner loop
  Method method = Method::Automatic;  // the window sums directly or by FFT
};
// `find_template` with the choices it otherwise makes itself.
std::optional<MatchPoint> find_template_on(const MatchOptions& options, std::span<const std::uint8_t> screen,
                                           std::uint32_t screen_width, std::uint32_t screen_height,
                                           std::span<const std::uint8_t> templ, std::uint32_t templ_width,
                                           std::uint32_t templ_height, double threshold);
std::optional<MatchPoint> find_template_on(const MatchOptions& options, const PixelView& screen,
                                           std::span<const std::uint8_t> templ, std::uint32_t templ_width,
                                           std::uint32_t templ_height, double threshold);
// The thread count find_template picks for these sizes.
unsigned default_threads(std::uint32_t sw, std::uint32_t sh, std::uint32_t tw, std::uint32_t th);

// Whether the inputs can give a point at all (sizes, buffer lengths).
bool usable_inputs(std::size_t screen_len, std::uint32_t sw, std::uint32_t sh, std::size_t templ_len, std::uint32_t tw,
                   std::uint32_t th);

}  // namespace detail

}  // namespace velistra::engine
