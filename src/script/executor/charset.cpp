/*
 * Searches the lower-cased header value for the label, so text/html; Charset="Shift_JIS" gives
 * shift_jis.
 */
#include "script/executor/charset.h"

namespace velistra::script {

std::optional<std::string> charset_of(const char* content_type) {
  if (!content_type) return std::nullopt;
  std::string ct = content_type;
  for (char& c : ct)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto pos = ct.find("charset=");
  if (pos == std::string::npos) return std::nullopt;
  std::string cs = ct.substr(pos + 8);
  // An empty value gives an empty string, not nullopt.
  cs = cs.substr(0, cs.find_first_of("; \t"));
  if (cs.size() >= 2 && cs.front() == '"' && cs.back() == '"') cs = cs.substr(1, cs.size() - 2);
  return cs;
}

}  // namespace velistra::script
