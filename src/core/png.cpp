#include "core/png.h"

#include "core/png_header.h"

#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <spng.h>

namespace velistra {

namespace {

struct CtxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

Error spng_error(int code) { return Error(spng_strerror(code)); }

}  // namespace

Result<RgbaImage> png_decode_rgba(std::span<const std::uint8_t> bytes, std::uint32_t max_width,
                                  std::uint32_t max_height) {
  if (!png_header::has_signature(bytes)) return fail("The image format could not be determined");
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
  if (ihdr.width > max_width || ihdr.height > max_height)
    return fail(fmt::format("image dimensions {}x{} exceed the limit of {}x{}", ihdr.width, ihdr.height, max_width,
                            max_height));
  // A header may promise any size: before anything is allocated, the
  // compressed data must be able to hold the rows it declares.
  if (png_header::data_too_short(bytes, ihdr.width, ihdr.height, ihdr.color_type, ihdr.bit_depth,
                                 ihdr.interlace_method != SPNG_INTERLACE_NONE))
    return fail("image data is too short for the declared size");
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return std::unexpected(spng_error(rc));
  if (int rc = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
    return std::unexpected(spng_error(rc));
  // Rows are added as the data delivers them, so a stream that ends early
  // never costs the whole picture.
  const std::size_t row_bytes = static_cast<std::size_t>(ihdr.width) * 4;
  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  int rc = 0;
  for (;;) {
    spng_row_info row{};
    if ((rc = spng_get_row_info(ctx.get(), &row)) != 0) break;
    const std::size_t needed = (static_cast<std::size_t>(row.row_num) + 1) * row_bytes;
    if (image.rgba.size() < needed) image.rgba.resize(needed);
    rc = spng_decode_row(ctx.get(), image.rgba.data() + row.row_num * row_bytes, row_bytes);
    if (rc != 0) break;
  }
  if (rc != SPNG_EOI) return std::unexpected(spng_error(rc));
  if (image.rgba.size() != size) return fail("image data is too short for the declared size");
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
