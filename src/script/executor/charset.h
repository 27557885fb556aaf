#pragma once
// The text of an HTTP response: the charset its content type names, and the
// body decoded from it to UTF-8.
#include <optional>
#include <string>

namespace velistra::script {

// The lower-cased charset parameter of a Content-Type value, unquoted.
std::optional<std::string> charset_of(const char* content_type);

// UTF-8 when no charset is named, or for one the system does not know (with
// invalid sequences replaced); otherwise converted from the charset.
std::string decode_body(const std::string& bytes, const std::optional<std::string>& charset);

}  // namespace velistra::script
