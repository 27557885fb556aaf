#pragma once
// The frequency-domain pass of the template search: the window-times-
// template sums of every window at once, with a bound on their error.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace velistra::engine::detail {

inline constexpr std::size_t kFftLanes = 8;  // transforms done side by side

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
// Forward transforms of kFftLanes sequences of length plan.n (layout in
// template_match_fft_stages.inc); (tr, ti) is scratch of the same size.
void fft_stages_avx512(const FftStagesView& plan, double* re, double* im, double* tr, double* ti);
void fft_stages_portable(const FftStagesView& plan, double* re, double* im, double* tr, double* ti);

// Runs fn(0) .. fn(threads - 1) at once and returns when all are done.
using Parallel = std::function<void(const std::function<void(unsigned)>&)>;

// out[y * nx + x] ≈ sum over the window at (x, y) of g * (t - mean), for
// nx = sw - tw + 1 and ny = sh - th + 1; every value is within
// `*bound` + |value| * 2^-23 of the exact sum. False when the sizes are out
// of the transform's reach (the caller searches directly then).
bool fft_correlate(const std::uint8_t* g, std::uint32_t sw, std::uint32_t sh, const std::uint8_t* t, std::uint32_t tw,
                   std::uint32_t th, double mean, const Parallel& parallel, float* out, double* bound);

// Whether the FFT pays off against the direct search for these sizes.
bool fft_pays_off(std::uint32_t sw, std::uint32_t sh, std::uint32_t tw, std::uint32_t th);

}  // namespace velistra::engine::detail
