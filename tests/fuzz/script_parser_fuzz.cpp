// The script parser on any UTF-8 text: commands or errors, each error with
// a line inside the text, never a crash or a runaway depth.
#include "fuzz_target.h"

#include <algorithm>

#include "core/utf8.h"
#include "script/parser/parser.h"

using namespace velistra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz_text(data, size);
  if (!is_valid_utf8(text)) return 0;
  auto parsed = script::parse_script(text);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
    const std::size_t lines = std::max<std::size_t>(script::split_lines(text).size(), 1);
    for (const auto& e : parsed.error()) FUZZ_CHECK(e.line >= 1 && e.line <= lines + 1);
    (void)script::format_parse_error_lines(parsed.error());
  }
  return 0;
}
