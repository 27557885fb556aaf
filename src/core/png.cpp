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

// Our text leads; the library's own, in English, follows in brackets.
std::unexpected<Error> cannot_read(int code) {
  const char* why = "";
  if (code == SPNG_IO_EOF || code == SPNG_EOF) why = ": データが途中で終わっています";
  if (code == SPNG_ECHUNK_CRC) why = ": チャンクのチェックサムが一致しません";
  return std::unexpected(Error(fmt::format("PNG画像を読み込めません{}（{}）", why, spng_strerror(code))));
}
std::unexpected<Error> cannot_write(int code) {
  return std::unexpected(Error(fmt::format("PNG画像を作成できません（{}）", spng_strerror(code))));
}
constexpr const char* kTooShort = "PNG画像のデータが宣言されたサイズに足りません";

}  // namespace

Result<RgbaImage> png_decode_rgba(std::span<const std::uint8_t> bytes, std::uint32_t max_width,
                                  std::uint32_t max_height) {
  if (!png_header::has_signature(bytes)) return fail("PNG画像ではありません");
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return fail("メモリが足りません");
  spng_set_image_limits(ctx.get(), kPngMaxSide, kPngMaxSide);
  // Ancillary chunks are capped too, so a crafted file cannot make us hold much.
  spng_set_chunk_limits(ctx.get(), 1 << 20, 8 << 20);
  if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return cannot_read(rc);
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return cannot_read(rc);
  if (static_cast<std::uint64_t>(ihdr.width) * ihdr.height > kPngMaxPixels)
    return fail(fmt::format("PNG画像のサイズ {}x{} が上限を超えています", ihdr.width, ihdr.height));
  if (ihdr.width > max_width || ihdr.height > max_height)
    return fail(fmt::format("PNG画像のサイズ {}x{} が上限 {}x{} を超えています", ihdr.width, ihdr.height, max_width,
                            max_height));
  // A header may promise any size: before anything is allocated, the
  // compressed data must be able to hold the rows it declares.
  if (png_header::data_too_short(bytes, ihdr.width, ihdr.height, ihdr.color_type, ihdr.bit_depth,
                                 ihdr.interlace_method != SPNG_INTERLACE_NONE))
    return fail(kTooShort);
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return cannot_read(rc);
  if (int rc = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
    return cannot_read(rc);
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
  if (rc != SPNG_EOI) return cannot_read(rc);
  if (image.rgba.size() != size) return fail(kTooShort);
  // The last rows can come before the end of the last image-data chunk: its
  // checksum, and the chunks up to the end marker, are still to be read.
  if (int end = spng_decode_chunks(ctx.get())) return cannot_read(end);
  return image;
}

Result<std::vector<std::uint8_t>> png_encode_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0) return fail("PNG画像を作成できません（画素がありません）");
  if (rgba.size() / 4 / width < height) return fail("PNG画像を作成できません（画素データが画像より短いです）");
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return fail("メモリが足りません");
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr)) return cannot_write(rc);
  const std::size_t len = static_cast<std::size_t>(width) * height * 4;
  if (int rc = spng_encode_image(ctx.get(), rgba.data(), len, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    return cannot_write(rc);
  std::size_t out_size = 0;
  int err = 0;
  void* out = spng_get_png_buffer(ctx.get(), &out_size, &err);
  if (!out) return cannot_write(err);
  std::vector<std::uint8_t> result(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + out_size);
  std::free(out);
  return result;
}

}  // namespace velistra
