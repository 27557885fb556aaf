// The strict Base64 decoder: what it accepts encodes back to the same text,
// and any bytes encode to a text it accepts.
#include "fuzz_target.h"

#include <vector>

#include "core/base64.h"

using namespace velistra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz_text(data, size);
  if (auto decoded = base64_decode(text)) FUZZ_CHECK(base64_encode(*decoded) == text);
  auto back = base64_decode(base64_encode(std::span<const std::uint8_t>(data, size)));
  FUZZ_CHECK(back && *back == std::vector<std::uint8_t>(data, data + size));
  return 0;
}
