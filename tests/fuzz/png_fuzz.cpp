// The PNG decoder on any bytes: an error, or a picture whose pixels fill
// exactly its size (and that encodes again).
#include "fuzz_target.h"

#include "core/png.h"

using namespace velistra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = png_decode_rgba(std::span<const std::uint8_t>(data, size));
  if (!image) return 0;
  FUZZ_CHECK(image->rgba.size() == std::size_t{image->width} * image->height * 4);
  if (image->width && image->height) FUZZ_CHECK(png_encode_rgba(*image).has_value());
  return 0;
}
