#pragma once
// The frequency-domain pass of the template search: the window-times-
// template sums of every window at once, with a bound on their error.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/match/kernel_table.h"

namespace velistra::engine::detail {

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
