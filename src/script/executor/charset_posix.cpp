// Charsets through ICU's converters.
#include <unicode/ucnv.h>

#include "core/utf8.h"
#include "script/executor/charset.h"

namespace velistra::script {

std::string decode_body(const std::string& bytes, const std::optional<std::string>& charset) {
  if (!charset || *charset == "utf-8" || *charset == "utf8") return utf8_lossy(bytes);
  UErrorCode status = U_ZERO_ERROR;
  // Opened only to test the label; ucnv_convert below takes the name and opens its own converter.
  UConverter* conv = ucnv_open(charset->c_str(), &status);
  if (U_FAILURE(status) || !conv) return utf8_lossy(bytes);  // unknown label: read as UTF-8
  ucnv_close(conv);
  // Four output bytes per input byte plus 16, so 3 bytes get room for 28. Overflow counts as a
  // failure and falls back to UTF-8.
  std::string out(bytes.size() * 4 + 16, '\0');
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_convert("UTF-8", charset->c_str(), out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                 static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return utf8_lossy(bytes);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace velistra::script
