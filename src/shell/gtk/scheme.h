#pragma once
// The program's own pages: velistra://localhost/ serves the embedded UI files.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/embedded.h"

namespace velistra::shell::gtk {

inline constexpr std::string_view kScheme = "velistra";
inline constexpr std::string_view kOrigin = "velistra://localhost";
// The policy every served page carries.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; object-src 'none'; base-uri 'none'";

// True for a page of the program's own origin: `origin` is kOrigin, or in a
// development build the UI's development server ("http://localhost:1420").
bool is_own_page(std::string_view uri, std::string_view origin = kOrigin);
// The address of an application path ("index.html", "/") on `origin`, or the
// text as it stands when it is a full address already.
std::string page_address(std::string_view path, std::string_view origin = kOrigin);

struct Served {
  int status = 200;
  std::string mime;  // with "; charset=utf-8" for text
  std::span<const std::uint8_t> body;
};
// What a request for `uri` answers: "/" and "/index.html" give the page, every
// embedded file its type, anything else (another host, another path) 404.
Served serve(std::span<const EmbeddedFile> files, std::string_view uri);

// The type a file name's extension gives.
std::string mime_type(std::string_view path);

}  // namespace velistra::shell::gtk
