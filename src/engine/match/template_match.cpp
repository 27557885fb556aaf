// Grey conversion and the literal template search. This file is compiled
// without floating-point contraction so that every product is rounded on its
// own, as the scores' definition requires.
#include "engine/match/template_match.h"

#ifdef _WIN32
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

#include <cmath>
#include <cstdlib>
#include <new>

namespace velistra::engine {

// Reduces RGBA images to grey bytes, then slides the template over every window position and keeps
// the centre of the best normalised correlation. The search validates sizes first, because neither
// the conversion nor the window scoring checks bounds against the stated dimensions. It then
// computes the template's mean and energy once and scores each window against them. Those
// statistics only borrow the template's grey bytes, so that vector has to outlive the scan. The
// scratch buffer and the pair packing stand apart from this search.
std::vector<std::uint8_t> to_grayscale(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height) {
  std::vector<std::uint8_t> grey;
  grey.reserve(static_cast<std::size_t>(width) * height);
  // The output length follows the buffer, not width * height, and trailing bytes short of a full
  // group are dropped: 10 bytes give 2 grey values.
  const std::size_t groups = pixels.size() / 4;
  grey.resize(groups);
  const std::uint8_t* p = pixels.data();
  std::uint8_t* out = grey.data();
  for (std::size_t i = 0; i < groups; ++i) {
    const float r = p[4 * i];
    const float g = p[4 * i + 1];
    const float b = p[4 * i + 2];
    // The grouping fixes the order of the roundings, so regrouping could change a grey byte. Pure
    // red (255, 0, 0) gives about 76.2, stored as 76.
    float v = (r * 0.299f + g * 0.587f) + b * 0.114f;
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    out[i] = static_cast<std::uint8_t>(v);
  }
  return grey;
}

namespace detail {

namespace {
// Windows has no aligned_alloc (its free could not release one) and no
// huge-page advice for ordinary memory.
void* huge_alloc(std::size_t align, std::size_t bytes) {
#ifdef _WIN32
  return _aligned_malloc(bytes, align);
#else
  void* p = std::aligned_alloc(align, bytes);
  if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);  // advice only: small pages serve too
  return p;
#endif
}
void huge_free(void* p) {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}
}  // namespace

HugeBuffer::~HugeBuffer() { huge_free(data_); }

// Grows by replacing the block without copying, so earlier pointers and contents are lost whenever
// the request exceeds the current size. A request for 0 bytes on a new buffer returns null.
void* HugeBuffer::reserve_bytes(std::size_t bytes) {
  if (bytes <= size_) return data_;
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  // Rounds up to whole 2 MiB units, since aligned_alloc expects a multiple of the alignment: 3 MiB
  // becomes 4 MiB.
  const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  void* p = huge_alloc(kHuge, rounded);
  if (p == nullptr) throw std::bad_alloc();
  // The old block goes only after the new one exists, so a failed allocation leaves the buffer as
  // it was.
  huge_free(data_);
  data_ = p;
  size_ = rounded;
  return p;
}

bool usable_inputs(std::size_t screen_len, std::uint32_t sw, std::uint32_t sh, std::size_t templ_len, std::uint32_t tw,
                   std::uint32_t th) {
  if (tw == 0 || th == 0 || tw > sw || th > sh) return false;
  // A buffer shorter than its stated size would make the search read past it.
  const auto need = [](std::uint32_t w, std::uint32_t h) { return static_cast<unsigned __int128>(w) * h * 4; };
  // The needed sizes are 128-bit because two large 32-bit sides times 4 can exceed 64 bits and
  // wrap to a small number that a short buffer would pass.
  return screen_len >= need(sw, sh) && templ_len >= need(tw, th);
}

std::vector<std::int32_t> template_pairs(const std::int8_t* tmpl, std::size_t tmpl_stride, std::uint32_t rows) {
  std::vector<std::int32_t> pairs(tmpl_stride / 2 * rows);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Each signed byte is sign-extended to 16 bits before packing, low half first: the pair (3,
    // -1) becomes 0xFFFF0003.
    const std::uint32_t lo = static_cast<std::uint16_t>(tmpl[2 * i]), hi = static_cast<std::uint16_t>(tmpl[2 * i + 1]);
    pairs[i] = static_cast<std::int32_t>(lo | hi << 16);
  }
  return pairs;
}

// Sums exactly in integers, then takes deviations in a second pass: bytes 10 and 20 give mean 15
// and energy 50. A zero dimension would divide by zero.
GreyTemplate grey_template_stats(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height) {
  GreyTemplate t;
  t.grey = grey;
  t.width = width;
  t.height = height;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  t.n = static_cast<double>(width) * static_cast<double>(height);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += grey[i];
  t.mean = static_cast<double>(sum) / t.n;
  double stt = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(grey[i]) - t.mean;
    stt += d * d;
  }
  t.energy = stt;
  return t;
}

std::optional<double> literal_window_score(const std::uint8_t* grey, std::uint32_t stride, std::uint32_t x,
                                           std::uint32_t y, const GreyTemplate& t) {
  const std::uint32_t tw = t.width;
  const std::uint32_t th = t.height;
  std::uint64_t sum = 0;
  for (std::uint32_t j = 0; j < th; ++j) {
    const std::uint8_t* row = grey + static_cast<std::size_t>(y + j) * stride + x;
    for (std::uint32_t i = 0; i < tw; ++i) sum += row[i];
  }
  const double mw = static_cast<double>(sum) / t.n;
  const std::uint32_t mid_row = th / 2;
  const std::uint32_t mid_col = tw / 2;
  double sww = 0.0;
  double swt = 0.0;
  for (std::uint32_t j = 0; j < th; ++j) {
    const std::uint8_t* row = grey + static_cast<std::size_t>(y + j) * stride + x;
    const std::uint8_t* trow = t.grey + static_cast<std::size_t>(j) * tw;
    for (std::uint32_t i = 0; i < tw; ++i) {
      const double dw = static_cast<double>(row[i]) - mw;
      const double dt = static_cast<double>(trow[i]) - t.mean;
      sww += dw * dw;
      swt += dw * dt;
      // Tests the partial sum once, at the middle pixel, though the mean covers the whole window.
      // In a 4 by 4 window that is the 11th pixel in row order, so variation after it cannot save
      // the window; testing elsewhere would change which windows are dropped.
      if (j == mid_row && i == mid_col && sww < 1.0) return std::nullopt;
    }
  }
  if (std::sqrt(sww) < 1e-6) return std::nullopt;
  // Needs a nonzero template energy, which the caller ensures. The roots are taken separately, as
  // one root of the product could round differently.
  return swt / (std::sqrt(sww) * std::sqrt(t.energy));
}

}  // namespace detail

std::optional<MatchPoint> find_template_reference(std::span<const std::uint8_t> screen, std::uint32_t screen_width,
                                                  std::uint32_t screen_height, std::span<const std::uint8_t> templ,
                                                  std::uint32_t templ_width, std::uint32_t templ_height,
                                                  double threshold) {
  if (!detail::usable_inputs(screen.size(), screen_width, screen_height, templ.size(), templ_width, templ_height))
    return std::nullopt;
  const auto sgrey = to_grayscale(screen, screen_width, screen_height);
  const auto tgrey = to_grayscale(templ, templ_width, templ_height);
  if (tgrey.empty()) return std::nullopt;
  const auto t = detail::grey_template_stats(tgrey.data(), templ_width, templ_height);
  // A template of one grey has zero energy and no defined score.
  if (std::sqrt(t.energy) < 1e-6) return std::nullopt;
  double best = -1.0;
  std::optional<MatchPoint> result;
  for (std::uint32_t y = 0; y + templ_height <= screen_height; ++y) {
    for (std::uint32_t x = 0; x + templ_width <= screen_width; ++x) {
      const auto score = detail::literal_window_score(sgrey.data(), screen_width, x, y, t);
      if (!score) continue;
      // Strict comparison in row order lets the first of several equal scores stand.
      if (*score > threshold && *score > best) {
        best = *score;
        // Halves round down: a window at x = 6 with width 5 reports 8.
        result = MatchPoint{x + templ_width / 2, y + templ_height / 2};
      }
    }
  }
  return result;
}

std::optional<MatchPoint> find_template(const RgbaImage& screen, const RgbaImage& templ, double threshold) {
  return find_template(screen.rgba, screen.width, screen.height, templ.rgba, templ.width, templ.height, threshold);
}

}  // namespace velistra::engine
