#pragma once
// Finding a template image inside a screen image by zero-mean normalised
// cross-correlation. `find_template` is the production matcher; it returns the
// same point as `find_template_reference`, the plain step-by-step search kept
// as the yardstick for tests and benchmarks.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/image.h"
#include "engine/match/kernel_table.h"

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

// The byte pairs of a template of `rows` rows as the batch kernels take
// them (see BatchKernel).
std::vector<std::int32_t> template_pairs(const std::int8_t* tmpl, std::size_t tmpl_stride, std::uint32_t rows);

// Mean and energy exactly as the literal search computes them.
GreyTemplate grey_template_stats(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height);

// The literal score of the window at (x, y), or nothing when the window is
// dropped as nearly flat. `grey` is the screen image, `stride` its width.
std::optional<double> literal_window_score(const std::uint8_t* grey, std::uint32_t stride, std::uint32_t x,
                                           std::uint32_t y, const GreyTemplate& t);

// The processor levels of the search's kernels. The best level the
// processor runs is used unless VELISTRA_ISA names another (portable, avx2,
// avxvnni or avx512); an unknown name, or a level the processor lacks, is refused
// with std::runtime_error. Every level gives the same results.
bool isa_supported(Isa level);
std::string_view isa_name(Isa level);
Isa active_isa();
// The level for searches started from now on (tests, benchmarks); refused
// like VELISTRA_ISA.
void use_isa(Isa level);
// The active level's kernels, and any level's the processor runs.
const Kernels& kernels();
const Kernels& kernels_for(Isa level);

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
