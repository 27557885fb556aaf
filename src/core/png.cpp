#include "core/png.h"

#include <cstring>
#include <memory>

#include <spng.h>

namespace velistra {

namespace {

struct CtxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

Error spng_error(int code) { return Error(spng_strerror(code)); }

}  // namespace

Result<RgbaImage> png_decode_rgba(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
    return fail("The image format could not be determined");
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return fail("out of memory");
  spng_set_image_limits(ctx.get(), kPngMaxSide, kPngMaxSide);
  // Ancillary chunks are capped too, so a crafted file cannot make us hold much.
  spng_set_chunk_limits(ctx.get(), 1 << 20, 8 << 20);
  if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return std::unexpected(spng_error(rc));
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return std::unexpected(spng_error(rc));
  if (static_cast<std::uint64_t>(ihdr.width) * ihdr.height > kPngMaxPixels)
    return fail("image dimensions exceed the limit");
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return std::unexpected(spng_error(rc));
  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.rgba.resize(size);
  if (int rc = spng_decode_image(ctx.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    return std::unexpected(spng_error(rc));
  return image;
}

Result<std::vector<std::uint8_t>> png_encode_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0) return fail("image has no pixels");
  if (rgba.size() / 4 / width < height) return fail("pixel buffer is shorter than the image");
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return fail("out of memory");
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr)) return std::unexpected(spng_error(rc));
  const std::size_t len = static_cast<std::size_t>(width) * height * 4;
  if (int rc = spng_encode_image(ctx.get(), rgba.data(), len, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    return std::unexpected(spng_error(rc));
  std::size_t out_size = 0;
  int err = 0;
  void* out = spng_get_png_buffer(ctx.get(), &out_size, &err);
  if (!out) return std::unexpected(spng_error(err));
  std::vector<std::uint8_t> result(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + out_size);
  std::free(out);
  return result;
}

}  // namespace velistra
